#include "splash/Splash.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "splash/ProgramFile.h"
#include "splash/SplashHost.h"

namespace {

// The ready flag is the one piece of splash state that outlives `startSplash` and is shared
// across threads: the start-up code may set it while the splash thread reads it. An atomic byte
// with no destructor, so that a splash thread still running at exit never sees it destroyed.
std::atomic<std::uint8_t> readyFlag{0};
std::atomic<bool> started{false};

}  // namespace

SplashStartResult startSplashWith(const SplashStartHooks& hooks, std::atomic<std::uint8_t>& ready) {
    const std::optional<std::vector<std::byte>> record = hooks.readRecord();
    const SplashRecordResult result = readSplashRecord(
        record ? std::optional<std::span<const std::byte>>(*record) : std::nullopt);
    if (!result.settings) {
        hooks.report(result.failure);
        return {.exitCode = 1, .readyFlag = nullptr};
    }
    if (!result.settings->show) {
        return {};
    }
    ready.store(0);
    switch (hooks.startThread(*result.settings, ready)) {
        case SplashStartHooks::Thread::Started:
            return {.exitCode = 0, .readyFlag = &ready};
        case SplashStartHooks::Thread::Failed:
            hooks.report("Startcard error: can't initialize new thread for displaying splash");
            return {};
        case SplashStartHooks::Thread::NoDisplay:
            break;
    }
    return {};
}

std::atomic<std::uint8_t>* startSplash() {
    prepareSplashThreads();
    const SplashStartHooks hooks{
        .readRecord = [] { return readProgramSection(programFilePath(), ".config"); },
        .report = reportStartupError,
        .startThread = startSplashThread,
    };
    const SplashStartResult result = startSplashWith(hooks, readyFlag);
    if (result.exitCode != 0) {
        std::fflush(nullptr);
        std::_Exit(result.exitCode);
    }
    started = result.readyFlag != nullptr;
    return result.readyFlag;
}

void armSplash() {
    if (started) {
        // Both ways: the flag arms a splash whose window is not shown yet (on Windows its thread
        // may have no message queue by then), the message one that is already up. A splash that
        // sees both is armed twice, which changes nothing.
        readyFlag = 1;
        postSplashArmMessage();
    }
}
