/*
 * Declares the Windows SplashPlatform. One object owns one splash's bitmap, window class, window,
 * thread timer and event sink, and its destructor releases them through destroyWindow.
 */
#pragma once

#include <windows.h>

#include <optional>

#include "splash/SplashPlatform.h"
#include "splash/win32/Win32Handles.h"

/// The splash window on the Windows desktop, owned by the splash thread and driven by that
/// thread's message loop. The arm message is a thread message numbered WM_USER.
class Win32SplashPlatform final : public SplashPlatform {
  public:
    explicit Win32SplashPlatform(HINSTANCE module);
    ~Win32SplashPlatform() override;
    Win32SplashPlatform(const Win32SplashPlatform&) = delete;
    Win32SplashPlatform& operator=(const Win32SplashPlatform&) = delete;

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
    // Static because Win32 needs a plain function. It finds the object through the window's
    // GWLP_USERDATA, which is set at WM_NCCREATE.
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
    std::optional<std::string> paint();

    HINSTANCE module_;
    BitmapHandle bitmap_;
    int width_ = 0;
    int height_ = 0;
    bool classRegistered_ = false;
    HWND window_ = nullptr;
    // Id of the thread timer for the minimum time; 0 while none runs.
    UINT_PTR minimumTimer_ = 0;
    // Points at the caller's sink only while runEventLoop runs; null otherwise.
    SplashEvents* events_ = nullptr;
    // The paint failure that closed the window, returned by showWindow and runEventLoop.
    std::optional<std::string> failure_;
};
