/*
 * Gives a scroll area and both of its scroll bars accessible names, each bar named after the area
 * with its orientation appended.
 */
#include "gui/AccessibleNames.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

void nameScrollArea(QAbstractScrollArea& area, const QString& name, const QString& description) {
    area.setAccessibleName(name);
    area.setAccessibleDescription(description);
    area.verticalScrollBar()->setAccessibleName(name + QStringLiteral(", vertical scroll bar"));
    area.horizontalScrollBar()->setAccessibleName(name + QStringLiteral(", horizontal scroll bar"));
}
