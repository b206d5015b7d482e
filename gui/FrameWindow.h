#pragma once

#include <QWidget>

class QPushButton;

/// The main window. Its close button does nothing: Exit is the only way out. Return or Enter
/// that no control takes presses the Return button (Next) when it is enabled. The window takes
/// the size its contents ask for as far as the screen's free area allows, and keeps it. A screen
/// reader sees it as a frame with the window's title as its name.
class FrameWindow : public QWidget {
    Q_OBJECT

  public:
    explicit FrameWindow(QWidget* parent = nullptr);

    void setReturnButton(QPushButton* button);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fitToScreen();

    QPushButton* returnButton_ = nullptr;
};
