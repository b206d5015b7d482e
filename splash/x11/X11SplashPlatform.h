#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "splash/SplashPlatform.h"
#include "splash/x11/X11Handles.h"

/// The splash window on an X display, over a connection of its own that only the splash thread
/// uses. The arm message arrives as a byte on `armSocket`.
class X11SplashPlatform final : public SplashPlatform {
  public:
    X11SplashPlatform(DisplayHandle display, int armSocket);
    ~X11SplashPlatform() override;

    std::optional<std::string> createWindow() override;
    std::optional<std::string> showWindow() override;
    std::uint32_t windowProcessId() override;
    std::uintptr_t window() const override;
    void destroyWindow() override;
    void startTimer(SplashTimer timer, std::chrono::milliseconds period) override;
    void stopTimer(SplashTimer timer) override;
    std::optional<std::string> runEventLoop(SplashEvents& events) override;
    std::vector<TopLevelWindow> topLevelWindows() override;
    std::optional<std::string> windowTitle(std::uintptr_t window) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::optional<Clock::time_point> due;
        std::chrono::milliseconds period{};
    };

    std::optional<std::string> paint();
    std::optional<std::string> property(Window window, Atom name, Atom type, long longs);
    int timeoutMs() const;

    DisplayHandle display_;
    int armSocket_;
    ImageHandle image_;
    CursorHandle cursor_;
    GcHandle gc_;
    WindowHandle window_;
    std::array<Timer, 2> timers_{};
};
