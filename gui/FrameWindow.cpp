#include "gui/FrameWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

namespace {

// A screen reader takes the window for what it is, a frame named after the program, rather
// than a nameless container.
QAccessibleInterface* frameAccessible(const QString& /*className*/, QObject* object) {
    if (auto* window = qobject_cast<FrameWindow*>(object)) {
        return new QAccessibleWidget(window, QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

FrameWindow::FrameWindow(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(frameAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

void FrameWindow::setReturnButton(QPushButton* button) {
    returnButton_ = button;
}

bool FrameWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A banner that arrives, a page that grows, the window manager's frame once it is known.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        fitToScreen();
    }
    return handled;
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void FrameWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain && returnButton_ != nullptr && returnButton_->isEnabled()) {
        returnButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrameWindow::fitToScreen() {
    if (layout() == nullptr) {
        return;
    }
    QSize room = screen()->availableGeometry().size();
    if (isVisible()) {
        room -= frameGeometry().size() - geometry().size();
    }
    // Past the free area the page area gives way and scrolls; the bar and buttons stay in view.
    const QSize size =
        layout()->totalSizeHint().expandedTo(layout()->totalMinimumSize()).boundedTo(room);
    if (minimumSize() != size || maximumSize() != size) {
        setFixedSize(size);
    }
}
