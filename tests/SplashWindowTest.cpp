// The real program on a virtual X display (Xvfb), watched from a connection of the test's own:
// the root window's substructure events show every top-level window as it comes and goes.

#include <gtest/gtest.h>
#include <poll.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status) clash with gtest's and Qt's names: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/PatchedProgram.h"

namespace {

// Deleter for display_, so the connection closes whenever the fixture resets or destroys it.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;  // windows vanish while they are looked at
}

// Empty when the window has no name or has already gone; the copy Xlib allocated is freed here.
std::string readTitle(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// Returns only the class half of the class hint, or empty; both strings Xlib allocated are freed.
std::string readClass(Display* display, Window window) {
    XClassHint hint{};
    std::string result;
    if (XGetClassHint(display, window, &hint) != 0) {
        result = hint.res_class != nullptr ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

// Asks for one CARDINAL of _NET_WM_PID and gives 0 unless exactly one value came back. Xlib
// returns 32-bit items as long, hence the cast.
long readPid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (count == 1) {
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

// The title-prefix entry of the program's record.
const std::string PREFIX_ENTRY("\x1d\0\0\0\x04\0\0\0\0\0\0\0", 12);

// Each test gets its own Xvfb server and a watching connection that is already listening before
// the program starts; TearDown kills the program first and stops the server last.
class SplashWindow : public testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        // Xvfb picks a free display number and prints it.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // With -displayfd 1, Xvfb writes the display number it chose to its standard output, read
        // below as the first line.
        ASSERT_TRUE(server_.waitForStarted());
        // Loops until a whole line is there, or until one 20 s wait brings nothing.
        while (!server_.canReadLine() && server_.waitForReadyRead(20000)) {
        }
        // A printed "1" becomes ":1".
        displayName_ = ":" + server_.readLine().trimmed().toStdString();
        display_.reset(XOpenDisplay(displayName_.c_str()));
        ASSERT_TRUE(display_) << displayName_;
        // Set before any window is read, so requests about windows that closed in the meantime do
        // not end the test process.
        XSetErrorHandler(ignoreErrors);
        // Substructure events on the root report the create, map and destroy of every top-level
        // window.
        XSelectInput(display_.get(), DefaultRootWindow(display_.get()), SubstructureNotifyMask);
        // Makes sure the server has the event selection before the program can create its first
        // window.
        XSync(display_.get(), False);
    }

    void TearDown() override {
        // The program goes first so it never runs against a stopped server, and the display
        // connection closes before the server does.
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished();
        }
        display_.reset();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished();
        }
    }

    // Points the program at this test's server through DISPLAY, with Qt's xcb platform, and gives
    // it the fixture's temporary directory as HOME.
    void startProgram(const std::string& path) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(displayName_));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        program_.setProcessEnvironment(environment);
        program_.start(QString::fromStdString(path), {});
        ASSERT_TRUE(program_.waitForStarted());
    }

    // Handles X events until `done` says so; false when the watchdog ran out first.
    bool watch(const std::function<bool(const XEvent&)>& done) {
        // Every queued event is handled before waiting again; poll waits at most 100 ms on the
        // connection's socket, so the 60 s deadline is checked often.
        Display* display = display_.get();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (done(event)) {
                    return true;
                }
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return false;
    }

    // The splash's id, its creation event (position, size, override_redirect), its title and
    // class, whether a program window has mapped, and whether the splash was destroyed before
    // that.
    struct Seen {
        Window splash = None;
        XCreateWindowEvent created{};
        std::string title, windowClass;
        bool wizardMapped = false;
        bool splashGoneBeforeWizard = false;
    };

    // Watches until the splash has been mapped and the wizard's window too.
    Seen watchStart() {
        Seen seen;
        // Creation events are kept because a map event carries no geometry; the splash's event is
        // picked out once the splash maps.
        std::vector<XCreateWindowEvent> created;
        const bool finished = watch([&](const XEvent& event) {
            if (event.type == CreateNotify) {
                created.push_back(event.xcreatewindow);
            } else if (event.type == MapNotify) {
                const Window window = event.xmap.window;
                // The splash is the first mapped window of class SplashWindow. Any later mapped
                // window carrying the program's pid counts as the wizard, and a window without a
                // pid reads as 0, which never matches the running process.
                if (seen.splash == None && readClass(display_.get(), window) == "SplashWindow") {
                    seen.splash = window;
                    seen.title = readTitle(display_.get(), window);
                    seen.windowClass = "SplashWindow";
                    for (const auto& c : created) {
                        if (c.window == window) {
                            seen.created = c;
                        }
                    }
                } else if (window != seen.splash &&
                           readPid(display_.get(), window) == program_.processId()) {
                    seen.wizardMapped = true;
                }
            } else if (event.type == DestroyNotify && event.xdestroywindow.window == seen.splash &&
                       !seen.wizardMapped) {
                // The splash went before any program window had mapped.
                seen.splashGoneBeforeWizard = true;
            }
            // Stops once both the splash and the wizard have mapped.
            return seen.splash != None && seen.wizardMapped;
        });
        EXPECT_TRUE(finished) << "watchdog: the splash or the wizard never mapped";
        return seen;
    }

    // True once the given window is destroyed, false if the 60 s watchdog ran out first.
    bool watchSplashDestroyed(Window splash) {
        return watch([&](const XEvent& event) {
            return event.type == DestroyNotify && event.xdestroywindow.window == splash;
        });
    }

    QProcess server_;
    QProcess program_;
    QTemporaryDir home_;
    std::string displayName_;
    std::unique_ptr<Display, DisplayCloser> display_;
};

TEST_F(SplashWindow, ALoadingBannerCentredOnTheScreenGoesOnceTheWizardIsUp) {
    startProgram(PROGRAM_PATH);
    const Seen seen = watchStart();
    ASSERT_NE(seen.splash, None);
    EXPECT_EQ(seen.title, "Loading");
    EXPECT_EQ(seen.windowClass, "SplashWindow");
    EXPECT_TRUE(seen.created.override_redirect) << "borderless, no window manager frame";
    EXPECT_EQ(seen.created.width, 700);
    EXPECT_EQ(seen.created.height, 140);
    // On the 1280x1024 screen from SetUp, (1280 - 700) / 2 = 290 and (1024 - 140) / 2 = 442.
    EXPECT_EQ(seen.created.x, (1280 - 700) / 2);
    EXPECT_EQ(seen.created.y, (1024 - 140) / 2);
    EXPECT_FALSE(seen.splashGoneBeforeWizard) << "the splash stays until the wizard is up";
    EXPECT_TRUE(watchSplashDestroyed(seen.splash)) << "watchdog: the splash never closed";
    EXPECT_EQ(program_.state(), QProcess::Running) << "the program goes on without it";
}

TEST_F(SplashWindow, AClickClosesItAtOnceWhenItWouldOtherwiseStay) {
    // A title prefix that no window has: only a click closes this splash.
    QTemporaryDir dir;
    // Keeps the entry's first 8 bytes and replaces its last 4 with "zzz" and a zero, so the
    // patched entry is as long as the one it replaces.
    const std::string patched = PREFIX_ENTRY.substr(0, 8) + std::string("zzz\0", 4);
    startProgram(patchedProgram(PROGRAM_PATH, dir, PREFIX_ENTRY, patched));
    const Seen seen = watchStart();
    ASSERT_NE(seen.splash, None);
    ASSERT_FALSE(seen.splashGoneBeforeWizard);

    Display* display = display_.get();
    // A synthetic release of button 1 at 350,70, the middle of the 700 × 140 banner, sent to the
    // splash through ButtonReleaseMask.
    XEvent click{};
    click.xbutton.type = ButtonRelease;
    click.xbutton.display = display;
    click.xbutton.window = seen.splash;
    click.xbutton.root = DefaultRootWindow(display);
    click.xbutton.button = Button1;
    click.xbutton.x = 350;
    click.xbutton.y = 70;
    click.xbutton.same_screen = True;
    XSendEvent(display, seen.splash, True, ButtonReleaseMask, &click);
    XFlush(display);
    EXPECT_TRUE(watchSplashDestroyed(seen.splash)) << "watchdog: the click closed nothing";
    EXPECT_EQ(program_.state(), QProcess::Running);
}

TEST_F(SplashWindow, ABadRecordIsShownInAnErrorBoxCaptionedWithTheProgramsPath) {
    QTemporaryDir dir;
    // Changes one byte at the record's start, so the program refuses the record and shows an error
    // box instead of a splash.
    const std::string program = patchedProgram(PROGRAM_PATH, dir, std::string("CPB\0\2\0\0\0", 8),
                                               std::string("CPX\0\2\0\0\0", 8));
    startProgram(program);
    Window box = None;
    // The first window to map is taken as the error box.
    ASSERT_TRUE(watch([&](const XEvent& event) {
        if (event.type == MapNotify) {
            box = event.xmap.window;
        }
        return box != None;
    }));
    EXPECT_EQ(readTitle(display_.get(), box), program);

    Display* display = display_.get();
    // A Return key press sent to the box dismisses it; the program must then end within 30 s with
    // code 1 and the message on standard error.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = box;
    key.xkey.root = DefaultRootWindow(display);
    key.xkey.keycode = XKeysymToKeycode(display, XK_Return);
    key.xkey.same_screen = True;
    XSendEvent(display, box, True, KeyPressMask, &key);
    XFlush(display);
    ASSERT_TRUE(program_.waitForFinished(30000)) << "the box was not dismissed";
    EXPECT_EQ(program_.exitCode(), 1);
    EXPECT_EQ(program_.readAllStandardError().toStdString(), "Invalid CPB\n");
}

}  // namespace
