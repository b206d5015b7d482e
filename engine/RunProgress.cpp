/*
 * Turns a run's events into the line beside the progress bar and a closing sentence. RunTally::add
 * folds each event into counters, and RunProgress::take copies that sum in, seeding the pace
 * samples the first time the run has started. Each text call then adds one sample, measures the
 * pace across about three seconds of them, and asks overall and timeLeft for the share and the
 * estimate. byteSizeText and timeLeftText shape sizes and durations for people.
 */
#include "engine/RunProgress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// The pace is what was written over this long; shorter windows jump about with every block.
constexpr std::chrono::seconds rateWindow{3};
// The pace is shown only once the oldest kept sample is at least this old.
constexpr std::chrono::seconds firstRate{1};
// Before this much of the run, a guess of its end says more about its start than its end.
constexpr std::chrono::seconds firstEstimate{3};

// The transfers whose bytes end up written in the install directory.
bool counts(RunEvents::Transfer kind) {
    // Server files and passed-through entries are left out: their bytes are not written into the
    // install directory.
    return kind == RunEvents::Transfer::sectionFile || kind == RunEvents::Transfer::extraction;
}

}  // namespace

void RunProgress::plan(std::optional<std::int64_t> bytes, int files) {
    plannedBytes_ =
        bytes ? std::optional<std::uint64_t>(std::max<std::int64_t>(*bytes, 0)) : std::nullopt;
    plannedFiles_ = files;
}

void RunTally::add(const RunEvent& event, Clock::time_point now) {
    if (const auto* section = std::get_if<RunEvents::SectionStarted>(&event)) {
        if (!started) {
            started = true;
            // Only the first section start sets the run's start time; later ones leave it alone.
            start = now;
        }
        count = section->changingCount;
        // A section that changes nothing leaves the count where the last one put it.
        number = std::max(number, section->changing);
    } else if (const auto* ended = std::get_if<RunEvents::SectionDone>(&event)) {
        applied += ended->applied ? 1 : 0;
        // Only sections that were applied and also failed count here, so applied minus failed in
        // outcome is the number installed.
        failed += ended->applied && ended->failed ? 1 : 0;
    } else if (std::holds_alternative<RunEvents::FileChecked>(event) ||
               std::holds_alternative<RunEvents::ArchiveDone>(event)) {
        ++filesDone;
    } else if (const auto* progress = std::get_if<RunEvents::TransferProgress>(&event)) {
        if (counts(progress->kind)) {
            // Progress events carry the running total of one transfer, so it replaces the value
            // rather than adding to it.
            current = static_cast<std::uint64_t>(progress->done);
        }
    } else if (const auto* transferred = std::get_if<RunEvents::TransferDone>(&event)) {
        if (counts(transferred->kind)) {
            done += static_cast<std::uint64_t>(transferred->done);
            // The finished length moves into done and current is cleared, so written() does not
            // count those bytes twice.
            current = 0;
        }
    } else if (std::holds_alternative<RunEvents::RunFinished>(event)) {
        finished = true;
    }
}

void RunProgress::take(const RunTally& tally) {
    if (!tally_.started && tally.started) {
        // The first sample is zero bytes at the run's start, so the first pace is measured from
        // there.
        samples_.assign(1, {tally.start, 0});
    }
    tally_ = tally;
}

std::string RunProgress::overall() const {
    std::string written = byteSizeText(tally_.written()) + " written";
    if (plannedBytes_ && *plannedBytes_ > 0) {
        // A file may differ from the plan (one the release's digest found changed at the same
        // size): the figure waits at 99 rather than going past the whole.
        const std::uint64_t share =
            std::min<std::uint64_t>(99, tally_.written() * 100 / *plannedBytes_);
        return std::to_string(share) + "% of " + byteSizeText(*plannedBytes_);
    }
    if (plannedFiles_ > 0) {
        return "file " + std::to_string(std::min(tally_.filesDone, plannedFiles_)) + " of " +
               std::to_string(plannedFiles_) + ", " + written;
    }
    return written;
}

std::string RunProgress::timeLeft(Clock::time_point now, double pace) const {
    // Nothing is shown for the first three seconds after the run started.
    if (now - tally_.start < firstEstimate) {
        return {};
    }
    double seconds = -1;
    if (plannedBytes_ && *plannedBytes_ > 0) {
        if (pace > 0 && tally_.written() < *plannedBytes_) {
            // For example, 6 MB left at 1.5 MB a second gives 4 s, shown as "about 5 s left".
            seconds = static_cast<double>(*plannedBytes_ - tally_.written()) / pace;
        }
    } else if (plannedFiles_ > 0 && tally_.filesDone > 0 && tally_.filesDone < plannedFiles_) {
        const std::chrono::duration<double> spent = now - tally_.start;
        // The time spent per file so far is scaled to the files still to do: 30 of 120 done in 60
        // s gives 90 × 60 / 30 = 180 s, "about 3 min left".
        seconds = static_cast<double>(plannedFiles_ - tally_.filesDone) * spent.count() /
                  tally_.filesDone;
    }
    if (seconds < 0) {
        return {};
    }
    return timeLeftText(std::chrono::seconds(std::llround(seconds)));
}

std::string RunProgress::outcome() const {
    // A count of 0 means that no section started so far changes anything.
    if (tally_.count == 0) {
        return "Nothing needed installing";
    }
    std::string line = std::to_string(tally_.applied - tally_.failed) + " of " +
                       std::to_string(tally_.count) +
                       (tally_.count == 1 ? " section installed" : " sections installed");
    if (tally_.failed > 0) {
        line += ", " + std::to_string(tally_.failed) + " failed";
    }
    return line + ", " + byteSizeText(tally_.written()) + " written";
}

std::string RunProgress::text(Clock::time_point now) {
    if (!tally_.started) {
        return {};
    }
    std::string line;
    if (tally_.number > 0 && tally_.count > 0) {
        line = "Section " + std::to_string(tally_.number) + " of " + std::to_string(tally_.count) +
               ", ";
    }
    if (tally_.finished) {
        line += byteSizeText(tally_.written()) + " written";
        return tally_.failed > 0 ? line + ", " + std::to_string(tally_.failed) + " failed" : line;
    }
    line += overall();
    samples_.emplace_back(now, tally_.written());
    // The oldest sample is dropped while the next one is already three seconds old, so the front
    // stays the newest sample at least that old, and at least two samples remain.
    while (samples_.size() > 2 && now - samples_[1].first >= rateWindow) {
        samples_.pop_front();
    }
    const auto& [then, before] = samples_.front();
    const std::chrono::duration<double> span = now - then;
    if (span >= firstRate) {
        const double pace = static_cast<double>(tally_.written() - before) / span.count();
        line += ", " + byteSizeText(static_cast<std::uint64_t>(pace)) + "/s";
        if (const std::string left = timeLeft(now, pace); !left.empty()) {
            line += ", " + left;
        }
    }
    return line;
}

std::string byteSizeText(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    constexpr std::array<const char*, 5> units{"KB", "MB", "GB", "TB", "PB"};
    auto value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.6 KB would print as "1024 KB": go up a unit before rounding can reach it.
    while (value >= 999.5 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    std::array<char, 32> text{};
    // This keeps three significant digits; 9.995 would round to "10.00", so from there one decimal
    // is used.
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    std::snprintf(text.data(), text.size(), "%.*f %s", decimals, value, units[unit]);
    return text.data();
}

std::string timeLeftText(std::chrono::seconds left) {
    // Anything under a second counts as one second.
    const std::int64_t seconds = std::max<std::int64_t>(left.count(), 1);
    if (seconds < 60) {
        // Steps of five seconds: a count that changes every second reads as noise.
        return "about " + std::to_string((seconds + 4) / 5 * 5) + " s left";
    }
    // This rounds to the nearest minute: 89 s gives 1 and 90 s gives 2.
    const std::int64_t minutes = (seconds + 30) / 60;
    if (minutes < 60) {
        return "about " + std::to_string(minutes) + " min left";
    }
    const std::string hours = "about " + std::to_string(minutes / 60) + " h";
    // For example, 80 minutes gives "about 1 h 20 min left", and 120 gives "about 2 h left".
    return minutes % 60 == 0 ? hours + " left"
                             : hours + " " + std::to_string(minutes % 60) + " min left";
}
