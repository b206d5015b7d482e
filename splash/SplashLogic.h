#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "splash/SplashPlatform.h"
#include "splash/SplashRecord.h"

/// Whether a window titled `title` (none: untitled) is the one the splash waits for.
bool titleMatches(const std::optional<std::string>& prefix,
                  const std::optional<std::string>& title);

/// The splash thread's work, written once over the platform layer: shows the window, waits until
/// it is armed, then closes once the minimum time is over and a visible window of the process
/// whose title begins with the prefix has been seen; a click closes it at once.
class SplashLogic final : public SplashEvents {
  public:
    using Reporter = std::function<void(std::string_view)>;

    /// `ready` is the ready flag that the start-up code may set before the window is shown.
    SplashLogic(SplashPlatform& platform, SplashSettings settings,
                const std::atomic<std::uint8_t>& ready, Reporter report);

    /// Runs the splash to its end; returns the thread's exit code (1 after a check failure,
    /// which has been reported).
    int run();

    void onArm() override;
    void onTimer(SplashTimer timer) override;
    void onMouseRelease() override;

  private:
    void searchWindows();
    void close();
    int fail(std::string_view message);

    SplashPlatform& platform_;
    SplashSettings settings_;
    const std::atomic<std::uint8_t>& ready_;
    Reporter report_;
    std::uint32_t processId_ = 0;
    bool timeOver_ = false;
    bool found_ = false;
    bool closed_ = false;
};
