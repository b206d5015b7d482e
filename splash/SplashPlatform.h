#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The splash's two timers.
enum class SplashTimer {
    /// Marks the end of the minimum display time; a timer of the thread, not of the window.
    MinimumTime,
    /// The 500 ms check for the program's window.
    Poll,
};

/// A top-level window of the display, as the splash sees it.
struct TopLevelWindow {
    std::uintptr_t id = 0;
    std::uint32_t processId = 0;  // 0 when unknown
    bool visible = false;
};

/// What the splash logic is told by its event loop.
class SplashEvents {
  public:
    virtual void onArm() = 0;
    virtual void onTimer(SplashTimer timer) = 0;
    /// A left, middle or right mouse button was released over the splash window.
    virtual void onMouseRelease() = 0;

  protected:
    ~SplashEvents() = default;
};

/// The window system as the splash logic needs it. Everything runs on the splash thread. A
/// failure is returned as the message of the check that failed.
class SplashPlatform {
  public:
    virtual ~SplashPlatform() = default;

    /// Loads the picture and creates the window, the picture's size, centred; not yet shown.
    virtual std::optional<std::string> createWindow() = 0;
    /// Shows the window and paints it at once.
    virtual std::optional<std::string> showWindow() = 0;
    /// The process that owns the splash window.
    virtual std::uint32_t windowProcessId() = 0;
    /// The splash window; 0 once it is destroyed.
    virtual std::uintptr_t window() const = 0;
    /// Destroys the window and its class; the event loop then ends.
    virtual void destroyWindow() = 0;

    /// Starts `timer` afresh with the given period; it repeats until stopped.
    virtual void startTimer(SplashTimer timer, std::chrono::milliseconds period) = 0;
    virtual void stopTimer(SplashTimer timer) = 0;

    /// Runs the event loop until the window is destroyed; a failure while painting ends it too.
    virtual std::optional<std::string> runEventLoop(SplashEvents& events) = 0;

    virtual std::vector<TopLevelWindow> topLevelWindows() = 0;
    /// The window's title as 8-bit text, at most 511 bytes; none when it has none.
    virtual std::optional<std::string> windowTitle(std::uintptr_t window) = 0;
};
