// Starting the splash on an X display: the thread, the arm message and the error reporter.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "splash/ProgramFile.h"
#include "splash/SplashHost.h"
#include "splash/SplashLogic.h"
#include "splash/x11/X11MessageBox.h"
#include "splash/x11/X11SplashPlatform.h"

namespace {

// Process-wide by nature: the write end of the splash thread's message channel, and the
// splash's display, whose errors the process-wide Xlib error handler must swallow. Neither
// has a destructor, so a splash thread still running at exit is safe.
std::atomic<int> armWriter{-1};
std::atomic<Display*> splashDisplay{nullptr};
XErrorHandler previousHandler = nullptr;

// Windows vanish while the splash scans them; an error on the splash's own connection must never
// end the program. Errors on other connections go where they went before.
int ignoreSplashErrors(Display* display, XErrorEvent* error) {
    if (display == splashDisplay.load() || previousHandler == nullptr) {
        return 0;
    }
    return previousHandler(display, error);
}

void report(std::string_view text) {
    reportStartupError(text);
}

}  // namespace

void prepareSplashThreads() {
    XInitThreads();
}

SplashStartHooks::Thread startSplashThread(SplashSettings settings,
                                           const std::atomic<std::uint8_t>& ready) {
    // No display, no splash: nothing to say about it.
    DisplayHandle display(XOpenDisplay(nullptr));
    if (!display) {
        return SplashStartHooks::Thread::NoDisplay;
    }
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return SplashStartHooks::Thread::Failed;
    }
    splashDisplay = display.get();
    previousHandler = XSetErrorHandler(ignoreSplashErrors);
    try {
        // Both ends stay open for the life of the process, so that arming a splash that has
        // already gone is harmless.
        std::thread([display = std::move(display), settings = std::move(settings), &ready,
                     reader = channel[0]]() mutable {
            X11SplashPlatform platform(std::move(display), reader);
            SplashLogic(platform, std::move(settings), ready, report).run();
        }).detach();
    } catch (const std::system_error&) {
        splashDisplay = nullptr;
        return SplashStartHooks::Thread::Failed;
    }
    armWriter = channel[1];
    return SplashStartHooks::Thread::Started;
}

void postSplashArmMessage() {
    const char message = 1;
    const int writer = armWriter.load();
    if (writer >= 0) {
        [[maybe_unused]] const ssize_t sent =
            send(writer, &message, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

void reportStartupError(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    showX11ErrorBox(programFilePath(), std::string(text));
}
