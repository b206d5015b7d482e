// Starting the splash on the Windows desktop: the thread, the arm message and the error reporter.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "splash/ProgramFile.h"
#include "splash/SplashHost.h"
#include "splash/SplashLogic.h"
#include "splash/win32/Win32SplashPlatform.h"

namespace {

// The splash thread's id, for the arm message; 0 while none runs. Process-wide by nature, and
// without a destructor, so a splash thread still running at exit is safe.
std::atomic<DWORD> splashThreadId{0};

struct ThreadStart {
    SplashSettings settings;
    const std::atomic<std::uint8_t>* ready;
};

DWORD WINAPI splashThread(LPVOID parameter) {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    Win32SplashPlatform platform(GetModuleHandleA(nullptr));
    return static_cast<DWORD>(
        SplashLogic(platform, std::move(start->settings), *start->ready, reportStartupError).run());
}

}  // namespace

void prepareSplashThreads() {}

SplashStartHooks::Thread startSplashThread(SplashSettings settings,
                                           const std::atomic<std::uint8_t>& ready) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(settings), &ready});
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, splashThread, start.get(), 0, &id);
    if (thread == nullptr) {
        return SplashStartHooks::Thread::Failed;
    }
    start.release();  // the thread owns it now
    CloseHandle(thread);
    splashThreadId = id;
    return SplashStartHooks::Thread::Started;
}

void postSplashArmMessage() {
    if (const DWORD id = splashThreadId.load(); id != 0) {
        PostThreadMessageA(id, WM_USER, 0, 0);
    }
}

void reportStartupError(std::string_view text) {
    const std::string message(text);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    MessageBoxA(nullptr, message.c_str(), programFilePath().c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}
