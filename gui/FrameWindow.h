#pragma once

#include <QWidget>

class QPushButton;

/// The main window. Its close button does nothing: Exit is the only way out. Return or Enter
/// that no control takes presses the Return button (Next) when it is enabled. The window takes
/// the size its contents ask for as far as the screen's free area allows, and keeps it.
class FrameWindow : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    void setReturnButton(QPushButton* button);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fitToScreen();

    QPushButton* returnButton_ = nullptr;
};
