#include "cli/StatusPrinter.h"

#include <string_view>

#include "engine/TextArea.h"

namespace {

// A line under way is rewritten no more often than this: a terminal reads it, not a log.
constexpr std::chrono::milliseconds transientInterval{100};
// A line under way is cut to this, so that it stays on one line of a terminal.
constexpr std::size_t transientWidth = 78;

}  // namespace

StatusPrinter::StatusPrinter(const TextArea& status, std::FILE* out, bool terminal)
    : status_(status), out_(out), terminal_(terminal) {}

void StatusPrinter::notify(const RunEvent& event) {
    advanceBar(bar_, event);
    const TextArea::Tail tail = status_.tailFrom(printed_, resets_);
    resets_ = tail.resets;
    const std::size_t finished = tail.lastLineStart - tail.offset;
    if (finished > 0) {
        showTransient({});
        std::fwrite(tail.text.data(), 1, finished, out_);
        std::fflush(out_);
    }
    printed_ = tail.lastLineStart;
    if (!terminal_) {
        return;
    }
    const std::string_view underWay = std::string_view(tail.text).substr(finished);
    const std::string line =
        !underWay.empty() ? std::string(underWay) : (!bar_.busy && bar_.text ? *bar_.text : "");
    const auto now = std::chrono::steady_clock::now();
    if (line.empty() || now - shown_ >= transientInterval) {
        shown_ = now;
        showTransient(line);
    }
}

void StatusPrinter::finish() {
    showTransient({});
}

void StatusPrinter::showTransient(const std::string& text) {
    std::string shown = text.size() > transientWidth ? text.substr(0, transientWidth) : text;
    if (!terminal_ || shown == transient_) {
        return;
    }
    // Blanks cover what a longer line before left; no terminal escape is needed for it.
    const std::size_t cover =
        transient_.size() > shown.size() ? transient_.size() - shown.size() : 0;
    const std::string line = "\r" + shown + std::string(cover, ' ') + "\r" + shown;
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    transient_ = std::move(shown);
}
