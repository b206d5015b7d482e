// The headless updater's entry routine.

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/BuiltInConfig.h"
#include "cli/HeadlessUpdater.h"
#include "engine/RunContext.h"
#include "support/FailureRouting.h"
#include "support/HttpSession.h"

namespace {

// The run that an interruption stops; a signal handler can reach nothing else.
std::atomic<RunContext*> interruptible{nullptr};

void stopRun() {
    if (RunContext* run = interruptible.load()) {
        run->requestStop();
    }
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        stopRun();
        return TRUE;
    }
    return FALSE;
}
#else
extern "C" void onSignal(int /*signal*/) {
    stopRun();
}
#endif

// A second interruption ends the process at once, as it would without the updater's handler.
void catchInterruptions() {
#ifdef _WIN32
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &onSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    useBinaryErrorStream();
    routeFailuresToErrorLog();
    // Archive entries and paths outside ASCII need a UTF-8 locale for the C library.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    HeadlessOptions options;
    try {
        options = HeadlessOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& bad) {
        std::fprintf(stderr, "vsth-update: %s\n\n%s", bad.what(), headlessHelp().c_str());
        return static_cast<int>(HeadlessExit::usage);
    }
    const EngineConfig config = builtInConfig();
    if (options.help) {
        std::fputs(headlessHelp().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vsth-update: %s\nupdate server: %s\n", config.version.c_str(),
                    config.homeURL.c_str());
        return 0;
    }

    // The run sends the standard error stream into its error log; messages for whoever
    // started the updater go where the stream went before.
    const FileHandle terminal = keepErrorStream();
    const HttpSession http;
    RunContext run(config);
    interruptible = &run;
    catchInterruptions();
    HeadlessUpdater updater(options, stdout, terminal ? terminal.get() : stderr);
    const HeadlessExit code = updater.run(run);
    interruptible = nullptr;
    return static_cast<int>(code);
}
