/*
 * Activates the control's window, then focuses the control; a null control does nothing.
 */
#include "gui/DialogFocus.h"

#include <QWidget>

void returnFocusTo(QWidget* control) {
    if (control == nullptr) {
        return;
    }
    control->window()->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
}
