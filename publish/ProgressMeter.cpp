/*
 * Draws a single bar line on a terminal, at most once every 100 ms. Each redraw goes over the old
 * bar with a carriage return and an erase-to-end-of-line sequence. finish() erases the bar and
 * turns drawing off for good, and the destructor calls finish().
 */
#include "publish/ProgressMeter.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr int barWidth = 30;
constexpr std::size_t nameWidth = 36;
// A terminal redrawn more often than this only flickers.
constexpr auto redrawPause = std::chrono::milliseconds(100);

}  // namespace

// A total of at least 1 keeps the percentage division away from zero.
ProgressMeter::ProgressMeter(std::FILE* stream, std::int64_t total)
    : stream_(stream),
      terminal_(isatty(fileno(stream)) != 0),
      total_(std::max<std::int64_t>(total, 1)) {}

ProgressMeter::~ProgressMeter() {
    finish();
}

void ProgressMeter::startFile(const std::string& name) {
    // Long names keep their end: a name of more than 36 characters becomes "..." followed by its
    // last 33 characters.
    name_ = name.size() > nameWidth ? "..." + name.substr(name.size() - nameWidth + 3) : name;
    draw(false);
}

void ProgressMeter::advance(std::int64_t bytes) {
    done_ += bytes;
    draw(false);
}

void ProgressMeter::finish() {
    if (terminal_) {
        std::fprintf(stream_, "\r\033[K");
        std::fflush(stream_);
        terminal_ = false;
    }
}

void ProgressMeter::draw(bool always) {
    if (!terminal_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - drawn_ < redrawPause) {
        return;
    }
    drawn_ = now;
    const int percent = static_cast<int>(std::min<std::int64_t>(done_ * 100 / total_, 100));
    // At 50%, 15 of the bar's 30 cells are filled.
    const int filled = percent * barWidth / 100;
    std::fprintf(stream_, "\r\033[K[%s%s] %3d%%  %lld/%lld MiB  %s",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(barWidth - filled), '.').c_str(), percent,
                 static_cast<long long>(done_ >> 20), static_cast<long long>(total_ >> 20),
                 name_.c_str());
    std::fflush(stream_);
}
