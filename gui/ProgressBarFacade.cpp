#include "gui/ProgressBarFacade.h"

#include <QThread>
#include <algorithm>
#include <limits>
#include <utility>

#include "gui/PacedDisplay.h"

ProgressBarState ProgressBarState::of(const LabelledProgressBar& bar) {
    ProgressBarState state;
    state.minimum = bar.minimum();
    state.maximum = bar.maximum();
    state.value = bar.value();
    state.label = bar.label();
    return state;
}

void ProgressBarState::setIndeterminate(bool on) {
    showRange([this, on] { indeterminate = on; });
}

void ProgressBarState::setMinimum(int low) {
    showRange([this, low] {
        minimum = low;
        maximum = std::max(maximum, low);
    });
}

void ProgressBarState::setMaximum(int high) {
    showRange([this, high] {
        maximum = high;
        minimum = std::min(minimum, high);
    });
}

// As QProgressBar::setValue: outside the range it is ignored, except by the busy indicator.
void ProgressBarState::setValue(int v) {
    const int low = shownMinimum();
    const int high = shownMaximum();
    if ((v > high || v < low) && (high != 0 || low != 0)) {
        return;
    }
    value = v;
}

// The bar is given the range it now shows; as QProgressBar::setRange, a new range that leaves
// the value outside resets the bar.
template <class Change>
void ProgressBarState::showRange(Change&& change) {
    const int oldLow = shownMinimum();
    const int oldHigh = shownMaximum();
    std::forward<Change>(change)();
    const int low = shownMinimum();
    const int high = shownMaximum();
    if (low == oldLow && high == oldHigh) {
        return;
    }
    if (static_cast<long long>(value) < static_cast<long long>(low) - 1 || value > high) {
        value = low == std::numeric_limits<int>::min() ? low : low - 1;
    }
}

ProgressBarFacade::ProgressBarFacade(LabelledProgressBar& bar)
    : QObject(&bar),
      bar_(&bar),
      pace_(new PacedDisplay(this, [this] { return show(); })),
      state_(ProgressBarState::of(bar)) {}

void ProgressBarFacade::setIndeterminate(bool on) {
    change([on](ProgressBarState& state) { state.setIndeterminate(on); });
}

void ProgressBarFacade::setMinimum(int minimum) {
    change([minimum](ProgressBarState& state) { state.setMinimum(minimum); });
}

void ProgressBarFacade::setMaximum(int maximum) {
    change([maximum](ProgressBarState& state) { state.setMaximum(maximum); });
}

void ProgressBarFacade::setValue(int value) {
    change([value](ProgressBarState& state) { state.setValue(value); });
}

void ProgressBarFacade::setText(const std::string& text) {
    change(
        [label = QString::fromStdString(text)](ProgressBarState& state) { state.label = label; });
}

template <class Change>
void ProgressBarFacade::change(Change&& change) {
    const bool here = QThread::currentThread() == thread();
    {
        const std::scoped_lock lock(mutex_);
        std::forward<Change>(change)(state_);
        changed_ = true;
        if (here) {
            // Shown as it stands at once: nothing of it is held back.
            lastProgress_.reset();
        } else if (!state_.indeterminate) {
            lastProgress_ = state_;
        }
    }
    if (here) {
        // What a worker changed before is shown first, then this, as it was done.
        PacedDisplay::showAll();
    } else {
        pace_->request();
    }
}

bool ProgressBarFacade::show() {
    const bool busyShown = bar_->minimum() == 0 && bar_->maximum() == 0;
    ProgressBarState state;
    {
        const std::scoped_lock lock(mutex_);
        if (!changed_ && !holding_) {
            return false;
        }
        state = state_;
        changed_ = false;
        // A busy spell that began within this frame, after a file's progress, is shown from
        // the next frame on if it lasts: the bar shows the progress meanwhile instead of
        // switching to the busy indicator and back for every small file.
        holding_ = state.indeterminate && lastProgress_ && !busyShown;
        if (holding_) {
            state = *lastProgress_;
        }
        lastProgress_.reset();
    }
    bar_->setRange(state.shownMinimum(), state.shownMaximum());
    if (bar_->value() != state.value) {
        if (state.value < state.shownMinimum()) {
            bar_->reset();
        } else {
            bar_->setValue(state.value);
        }
    }
    if (bar_->label() != state.label) {
        bar_->setLabel(state.label);
    }
    return true;
}
