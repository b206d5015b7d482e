#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/RunEvent.h"
#include "engine/StatusFormatter.h"

class TextArea;

/// Writes a run's status text to a stream as the wizard's console shows it: every finished
/// line once. On a terminal the line under way (a file's progress, the bar's text) is shown
/// too, rewritten in place a few times a second; elsewhere only finished lines are written.
class StatusPrinter : public RunObserver {
  public:
    /// `status` is the run's status console; its text is written as it grows.
    StatusPrinter(const TextArea& status, std::FILE* out, bool terminal);

    void notify(const RunEvent& event) override;
    /// Clears the line under way, for what is written next.
    void finish();

  private:
    void showTransient(const std::string& text);

    const TextArea& status_;
    std::FILE* out_;
    bool terminal_;
    // How much of the status text is written for good.
    std::size_t printed_ = 0;
    std::uint64_t resets_ = 0;
    BarState bar_;
    std::string transient_;
    std::chrono::steady_clock::time_point shown_;
};
