#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <optional>

#include "app/ProgressBar.h"
#include "gui/LabelledProgressBar.h"

class PacedDisplay;

/// What a progress bar shows, changed by the rules of QProgressBar itself, so that a series of
/// changes can be applied to a bar as its end state alone, with the same outcome.
struct ProgressBarState {
    /// The busy indicator, with the range 0..0; the range to come back to waits meanwhile.
    bool indeterminate = false;
    int minimum = 0;  // never above the maximum
    int maximum = 100;
    /// minimum - 1 when the bar shows nothing (QProgressBar::reset).
    int value = -1;
    std::optional<QString> label;

    /// The state of `bar`, taking its range as its own (not a busy indicator's).
    static ProgressBarState of(const LabelledProgressBar& bar);

    void setIndeterminate(bool on);
    void setMinimum(int low);
    void setMaximum(int high);
    void setValue(int value);

    int shownMinimum() const { return indeterminate ? 0 : minimum; }
    int shownMaximum() const { return indeterminate ? 0 : maximum; }

  private:
    template <class Change>
    void showRange(Change&& change);
};

/// Drives the frame's progress bar from any thread. Changes made on the GUI thread apply at
/// once; the others collapse into the latest state, which the bar shows at the screen's pace,
/// except that a busy spell shows only once it has lasted past the end of a frame: a run of
/// small files shows their progress, not a busy indicator that starts and stops for each.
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
    /// Changes the state under the lock, then shows it at once or at the screen's pace.
    template <class Change>
    void change(Change&& change);
    /// Brings the bar up to date with the state; says whether anything was new.
    bool show();

    LabelledProgressBar* bar_;  // the facade is the bar's child, so the bar outlives it
    PacedDisplay* pace_;
    std::mutex mutex_;
    ProgressBarState state_;
    bool changed_ = false;
    // The latest state with progress, not busy, since the bar was last brought up to date.
    std::optional<ProgressBarState> lastProgress_;
    // The bar shows such a state in place of a busy spell that has just begun.
    bool holding_ = false;
};
