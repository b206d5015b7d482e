#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "engine/RunEvent.h"

/// What a run's events add up to so far: where it stands among the sections that change, and
/// the bytes and files it has gone through. Cheap to copy, so that the thread that adds up the
/// events can hand the sum to another.
struct RunTally {
    using Clock = std::chrono::steady_clock;

    /// Takes in one event of the run, which happened by `now`.
    void add(const RunEvent& event, Clock::time_point now);
    /// The bytes written into the install directory.
    std::uint64_t written() const { return done + current; }

    bool started = false;
    bool finished = false;
    Clock::time_point start;
    // Among the sections that change: the one under way, and how many.
    int number = 0;
    int count = 0;
    int applied = 0;
    int failed = 0;
    // The bytes of the transfers that ended, and of the one under way.
    std::uint64_t done = 0;
    std::uint64_t current = 0;
    int filesDone = 0;
};

/// Where an installation run stands, for the line beside the progress bar, as the run's events
/// tell it: which of the sections that change, one overall figure (the share of the bytes to
/// write where the plan knows them, else the files done of the files), the bytes written, the
/// pace of the last seconds and the time left once it can be told; at the end, how it went.
class RunProgress {
  public:
    using Clock = RunTally::Clock;

    /// What the run is to do, as the sections page planned it: the bytes to write (none when
    /// they are not known) and the file lines.
    void plan(std::optional<std::int64_t> bytes, int files);
    /// Takes in the events that `tally` adds up, which include those taken in before.
    void take(const RunTally& tally);

    /// "Section 2 of 3, 42% of 12.3 MB, 1.20 MB/s, about 40 s left", or without known sizes
    /// "Section 2 of 3, file 14 of 120, 3.40 MB written, 1.20 MB/s"; empty before the run
    /// starts. The pace is left out until a second has passed, the time left until a few
    /// seconds have. Once the run has ended: "Section 3 of 3, 3.40 MB written", and how many
    /// sections failed, if any.
    std::string text(Clock::time_point now);
    /// How the run went, once it has ended, as a sentence: "3 of 3 sections installed, 3.40 MB
    /// written", "1 of 3 sections installed, 2 failed, 80 KB written", "Nothing needed
    /// installing".
    std::string outcome() const;

  private:
    /// The overall figure and the bytes written.
    std::string overall() const;
    /// The time left at `pace` bytes a second; empty while it cannot be told.
    std::string timeLeft(Clock::time_point now, double pace) const;

    RunTally tally_;
    std::optional<std::uint64_t> plannedBytes_;
    int plannedFiles_ = 0;
    // What had been written when, over the last few seconds: the pace is measured across them.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

/// A number of bytes as a player reads it: "512 B", "1.50 KB", "12.3 MB", "987 MB", "1.02 GB"
/// (units of 1024, three significant digits).
std::string byteSizeText(std::uint64_t bytes);

/// A time still to wait, roughly: "about 15 s left", "about 3 min left", "about 1 h 20 min left".
std::string timeLeftText(std::chrono::seconds left);
