#pragma once

// What each window system supplies to start the splash (x11/, win32/).

#include <atomic>
#include <cstdint>
#include <string_view>

#include "splash/Splash.h"
#include "splash/SplashRecord.h"

/// Makes the window system safe to use from several threads; before anything else uses it.
void prepareSplashThreads();

/// Starts the splash thread, which runs `SplashLogic` over the window system's layer.
SplashStartHooks::Thread startSplashThread(SplashSettings settings,
                                           const std::atomic<std::uint8_t>& ready);

/// Posts the arm message to the splash thread, if one was started.
void postSplashArmMessage();

/// Reports a start-up failure: on the standard error stream and, where a display exists, in a
/// modal message box with the error icon whose caption is the program file's full path.
void reportStartupError(std::string_view text);
