#include "engine/RunProgress.h"

#include <array>
#include <cstdio>

namespace {

// The pace is what was written over this long; shorter windows jump about with every block.
constexpr std::chrono::seconds rateWindow{3};
constexpr std::chrono::seconds firstRate{1};

// The transfers whose bytes end up written in the install directory.
bool counts(RunEvents::Transfer kind) {
    return kind == RunEvents::Transfer::sectionFile || kind == RunEvents::Transfer::extraction;
}

}  // namespace

void RunProgress::add(const RunEvent& event, Clock::time_point now) {
    if (const auto* section = std::get_if<RunEvents::SectionStarted>(&event)) {
        if (!started_) {
            started_ = true;
            samples_.assign(1, {now, 0});
        }
        number_ = section->number;
        count_ = section->count;
    } else if (const auto* progress = std::get_if<RunEvents::TransferProgress>(&event)) {
        if (counts(progress->kind)) {
            current_ = static_cast<std::uint64_t>(progress->done);
        }
    } else if (const auto* done = std::get_if<RunEvents::TransferDone>(&event)) {
        if (counts(done->kind)) {
            done_ += static_cast<std::uint64_t>(done->done);
            current_ = 0;
        }
    } else if (std::holds_alternative<RunEvents::RunFinished>(event)) {
        finished_ = true;
    }
}

std::string RunProgress::text(Clock::time_point now) {
    if (!started_) {
        return {};
    }
    std::string line = "Section " + std::to_string(number_) + " of " + std::to_string(count_) +
                       ", " + byteSizeText(written()) + " written";
    if (finished_) {
        return line;
    }
    samples_.emplace_back(now, written());
    while (samples_.size() > 2 && now - samples_[1].first >= rateWindow) {
        samples_.pop_front();
    }
    const auto& [then, before] = samples_.front();
    const std::chrono::duration<double> span = now - then;
    if (span >= firstRate) {
        const auto rate =
            static_cast<std::uint64_t>(static_cast<double>(written() - before) / span.count());
        line += ", " + byteSizeText(rate) + "/s";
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
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    std::snprintf(text.data(), text.size(), "%.*f %s", decimals, value, units[unit]);
    return text.data();
}
