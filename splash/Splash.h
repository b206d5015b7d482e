#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "splash/SplashRecord.h"

/// Starts the splash window on a thread of its own, as the program's start-up record says. To be
/// called first thing in `main`. A missing or damaged record is reported and ends the process
/// with exit code 1. Returns the address of the ready flag when the splash thread was started,
/// none otherwise.
std::atomic<std::uint8_t>* startSplash();

/// Arms the splash started by `startSplash`: from now on it closes as soon as the program's
/// window is up. Does nothing when no splash runs.
void armSplash();

/// How `startSplash` reaches the program file, the error reporter and the splash thread; apart so
/// that the start-up decisions can be tested.
struct SplashStartHooks {
    std::function<std::optional<std::vector<std::byte>>()> readRecord;
    std::function<void(std::string_view)> report;
    enum class Thread { Started, NoDisplay, Failed };
    std::function<Thread(SplashSettings, const std::atomic<std::uint8_t>&)> startThread;
};

struct SplashStartResult {
    /// Non-zero: the process must end with this code.
    int exitCode = 0;
    /// The published ready flag; none without a splash thread.
    std::atomic<std::uint8_t>* readyFlag = nullptr;
};

SplashStartResult startSplashWith(const SplashStartHooks& hooks, std::atomic<std::uint8_t>& ready);
