#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

/// Where an installation run stands, for the line beside the progress bar: which section of
/// how many, the bytes received since the run began and the transfer rate of the last seconds.
/// The run reports its sections from its worker; the window reads the line on its own timer,
/// so a run of many small files costs the window nothing per file.
class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;

    /// The run begins with `received` bytes received by the process so far.
    void start(std::uint64_t received, Clock::time_point now);
    /// The run works on section `number` (from 1) of `count`. Any thread.
    void section(int number, int count);
    /// The run has ended. Any thread.
    void finish();

    /// "Section 2 of 5, 3.4 MB received, 1.2 MB/s", with `received` the bytes the process has
    /// received by `now`; empty before the run starts. The rate is left out until a second has
    /// passed, and once the run has ended. Called from one thread, the window's.
    std::string text(std::uint64_t received, Clock::time_point now);

  private:
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> number_{0};
    std::atomic<int> count_{0};
    std::uint64_t startBytes_ = 0;
    // What had arrived when, over the last few seconds: the rate is measured across them.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

/// A number of bytes as a player reads it: "512 B", "1.50 KB", "12.3 MB", "987 MB", "1.02 GB"
/// (units of 1024, three significant digits).
std::string byteSizeText(std::uint64_t bytes);
