/*
 * Drives one splash over the platform layer: run creates and shows the window, starts the timers
 * and enters the event loop, whose callbacks do the rest. Arming starts a poll, and the window
 * closes at the first poll after the minimum time is over and a matching window has been seen, or
 * at once on a click.
 */
#include "splash/SplashLogic.h"

#include <utility>

namespace {

constexpr std::chrono::milliseconds POLL_PERIOD{500};

}  // namespace

bool titleMatches(const std::optional<std::string>& prefix,
                  const std::optional<std::string>& title) {
    // No prefix, or an empty one, accepts any window, untitled ones included; a non-empty prefix
    // needs a title.
    if (!prefix || prefix->empty()) {
        return true;
    }
    return title && title->starts_with(*prefix);
}

SplashLogic::SplashLogic(SplashPlatform& platform, SplashSettings settings,
                         const std::atomic<std::uint8_t>& ready, Reporter report)
    : platform_(platform),
      settings_(std::move(settings)),
      ready_(ready),
      report_(std::move(report)) {}

int SplashLogic::run() {
    if (auto failure = platform_.createWindow()) {
        return fail(*failure);
    }
    // A minimum of zero seconds counts as already over.
    if (settings_.minimumSeconds > 0) {
        platform_.startTimer(SplashTimer::MinimumTime,
                             std::chrono::seconds(settings_.minimumSeconds));
    } else {
        timeOver_ = true;
    }
    if (auto failure = platform_.showWindow()) {
        return fail(*failure);
    }
    processId_ = platform_.windowProcessId();
    // The only read of the ready flag: set later, it arms nothing, the arm message must.
    if (ready_.load() != 0) {
        platform_.startTimer(SplashTimer::Poll, POLL_PERIOD);
    }
    if (auto failure = platform_.runEventLoop(*this)) {
        return fail(*failure);
    }
    return 0;
}

void SplashLogic::onArm() {
    platform_.startTimer(SplashTimer::Poll, POLL_PERIOD);
}

void SplashLogic::onTimer(SplashTimer timer) {
    if (timer == SplashTimer::MinimumTime) {
        timeOver_ = true;
        return;
    }
    if (!found_) {
        searchWindows();
    }
    // If the minimum time ends first, the poll that finds the window closes the splash; if the
    // window is found first, the MinimumTime tick only sets the flag and the next poll closes it.
    if (timeOver_ && found_) {
        close();
    }
    // Once close has destroyed the window, polling is not restarted.
    if (platform_.window() != 0) {
        platform_.startTimer(SplashTimer::Poll, POLL_PERIOD);
    }
}

void SplashLogic::onMouseRelease() {
    close();
}

void SplashLogic::searchWindows() {
    const std::uintptr_t splash = platform_.window();
    // Every window is looked at; there is nothing to gain from stopping at the first match.
    for (const TopLevelWindow& window : platform_.topLevelWindows()) {
        if (window.id == splash || window.processId != processId_ || !window.visible) {
            continue;
        }
        if (titleMatches(settings_.titlePrefix, platform_.windowTitle(window.id))) {
            found_ = true;
        }
    }
}

void SplashLogic::close() {
    // A click and a poll may both close; only the first one destroys the window and stops both
    // timers.
    if (closed_) {
        return;
    }
    closed_ = true;
    platform_.destroyWindow();
    platform_.stopTimer(SplashTimer::Poll);
    platform_.stopTimer(SplashTimer::MinimumTime);
}

int SplashLogic::fail(std::string_view message) {
    report_("Startcard error: " + std::string(message));
    if (platform_.window() != 0) {
        platform_.destroyWindow();
    }
    return 1;
}
