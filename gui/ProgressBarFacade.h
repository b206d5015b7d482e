#pragma once

#include <QObject>
#include "gui/LabelledProgressBar.h"

#include "app/ProgressBar.h"

/// Drives the frame's progress bar from any thread: changes made on the GUI thread apply at
/// once, the others are posted to it in order.
class ProgressBarFacade : public QObject, public ProgressBar {
    Q_OBJECT

  public:
    explicit ProgressBarFacade(LabelledProgressBar& bar);

    void setIndeterminate(bool on) override;
    void setMinimum(int minimum) override;
    void setMaximum(int maximum) override;
    void setValue(int value) override;
    void setText(const std::string& text) override;

  private:
    void applyRange();

    LabelledProgressBar* bar_;  // the facade is the bar's child, so the bar outlives it
    // The bar shows a busy indicator with the range 0..0; the real range waits here meanwhile.
    bool indeterminate_ = false;
    int minimum_ = 0;
    int maximum_ = 100;
};
