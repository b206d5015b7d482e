#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "engine/StatusFormatter.h"

/// Keeps every event a run tells, from whatever thread, and the states its progress bar went
/// through.
class RecordedEvents : public RunObserver {
  public:
    void notify(const RunEvent& event) override {
        const std::scoped_lock lock(mutex_);
        events_.push_back(event);
        BarState next = bar_;
        advanceBar(next, event);
        if (next != bar_) {
            bar_ = next;
            bars_.push_back(describe(next));
        }
    }

    std::vector<RunEvent> events() const {
        const std::scoped_lock lock(mutex_);
        return events_;
    }
    /// Each state the bar changed to: "42" or "busy", then " " and its text when it has one.
    std::vector<std::string> bars() const {
        const std::scoped_lock lock(mutex_);
        return bars_;
    }
    void clear() {
        const std::scoped_lock lock(mutex_);
        events_.clear();
        bars_.clear();
    }
    /// The events of one kind, in order.
    template <class Event>
    std::vector<Event> all() const {
        std::vector<Event> found;
        for (const RunEvent& event : events()) {
            if (const auto* e = std::get_if<Event>(&event)) {
                found.push_back(*e);
            }
        }
        return found;
    }

    static std::string describe(const BarState& bar) {
        std::string text = bar.busy ? "busy" : std::to_string(bar.value);
        if (bar.text) {
            text += " " + *bar.text;
        }
        return text;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<RunEvent> events_;
    BarState bar_;
    std::vector<std::string> bars_;
};
