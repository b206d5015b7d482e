#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "engine/RunEvent.h"

/// Where an installation run stands, for the line beside the progress bar, as the run's events
/// tell it: which section of how many, the bytes of files and archive entries written since the
/// run began and the pace of the last seconds.
class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;

    /// Takes in one event of the run, which happened by `now`.
    void add(const RunEvent& event, Clock::time_point now);

    /// "Section 2 of 5, 3.40 MB written, 1.20 MB/s"; empty before the run starts. The pace is
    /// left out until a second has passed, and once the run has ended.
    std::string text(Clock::time_point now);

  private:
    std::uint64_t written() const { return done_ + current_; }

    bool started_ = false;
    bool finished_ = false;
    int number_ = 0;
    int count_ = 0;
    // The bytes of the transfers that ended, and of the one under way.
    std::uint64_t done_ = 0;
    std::uint64_t current_ = 0;
    // What had been written when, over the last few seconds: the pace is measured across them.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

/// A number of bytes as a player reads it: "512 B", "1.50 KB", "12.3 MB", "987 MB", "1.02 GB"
/// (units of 1024, three significant digits).
std::string byteSizeText(std::uint64_t bytes);
