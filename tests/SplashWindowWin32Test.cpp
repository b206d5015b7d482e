// The real program on the Windows desktop, watched from the test: the splash, the wizard and the
// error box are top-level windows of the program's process. Each look at the desktop is one
// snapshot of all its windows, so the order in which they come and go shows between snapshots.

#include <gtest/gtest.h>
#include <windows.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/PatchedProgram.h"

namespace {

// One window at the moment of a snapshot: every field is read when the snapshot is taken, so a
// later change shows only in the next snapshot, and by the time the handle is used it may name a
// destroyed window.
struct Window {
    HWND handle = nullptr;
    std::string className;
    std::string title;
    bool visible = false;
    RECT frame{};
    LONG_PTR style = 0;
};

std::string classOf(HWND window) {
    std::array<char, 256> name{};
    const int length = GetClassNameA(window, name.data(), static_cast<int>(name.size()));
    // The length is clamped at zero before it becomes a size_t, so it cannot wrap, and a call that
    // copies nothing yields an empty string.
    return std::string(name.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::string titleOf(HWND window) {
    std::array<char, 1024> title{};
    const int length = GetWindowTextA(window, title.data(), static_cast<int>(title.size()));
    return std::string(title.data(), static_cast<std::size_t>(std::max(length, 0)));
}

/// The top-level windows of process `process`, at one moment.
std::vector<Window> windowsOf(DWORD process) {
    // Reaches the callback through the LPARAM, because EnumWindows takes a plain function pointer
    // and the lambda therefore captures nothing.
    struct Search {
        DWORD process;
        std::vector<Window> found;
    } search{process, {}};
    EnumWindows(
        [](HWND handle, LPARAM parameter) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(handle, &owner);
            if (owner == search.process) {
                Window window{handle,
                              classOf(handle),
                              titleOf(handle),
                              IsWindowVisible(handle) != 0,
                              {},
                              GetWindowLongPtrA(handle, GWL_STYLE)};
                // The frame is filled after construction because GetWindowRect writes through a
                // pointer; it is in screen coordinates, which the centring checks rely on.
                GetWindowRect(handle, &window.frame);
                search.found.push_back(window);
            }
            // Returning TRUE keeps EnumWindows going, so every top-level window is visited, not
            // just the first of this process.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives the first match in snapshot order, or nullptr; the pointer points into `windows` and is
// only good while that vector lives.
const Window* find(const std::vector<Window>& windows,
                   const std::function<bool(const Window&)>& wanted) {
    for (const Window& window : windows) {
        if (wanted(window)) {
            return &window;
        }
    }
    return nullptr;
}

// Matches by class name alone, visible or not; watchStart checks visibility itself.
bool isSplash(const Window& window) {
    return window.className == "SplashWindow";
}

// The wizard: Qt's window of the process, once it is shown.
bool isWizard(const Window& window) {
    return window.visible && window.className.starts_with("Qt") &&
           window.title == "Vestrahold Demo Updater";
}

// The title-prefix entry of the program's record.
const std::string PREFIX_ENTRY("\x1d\0\0\0\x04\0\0\0\0\0\0\0", 12);

class SplashWindow : public testing::Test {
  protected:
    void TearDown() override {
        // A program that is still running is killed and waited for, so no process outlives its
        // test.
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished();
        }
    }

    void startProgram(const std::string& path) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The desktop's own platform, not the tests' offscreen one.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program_.setProcessEnvironment(environment);
        program_.setWorkingDirectory(work_.path());
        program_.start(QString::fromStdString(path), {});
        ASSERT_TRUE(program_.waitForStarted());
    }

    // Takes snapshots of the program's windows until `done` says so; false when the watchdog
    // ran out first.
    bool watch(const std::function<bool(const std::vector<Window>&)>& done) {
        // Polls every 10 ms for at most 60 seconds; each round takes a fresh snapshot, so `done`
        // only ever sees states that existed at one of those moments.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(windowsOf(static_cast<DWORD>(program_.processId())))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // What watchStart has learned across snapshots: the splash as first seen visible, whether the
    // wizard was up in the latest snapshot, and whether some snapshot lacked a recorded splash
    // before the wizard was up.
    struct Seen {
        std::optional<Window> splash;
        bool wizardShown = false;
        bool splashGoneBeforeWizard = false;
    };

    // Watches until the splash has been seen and the wizard's window is shown.
    Seen watchStart() {
        Seen seen;
        const bool finished = watch([&seen](const std::vector<Window>& windows) {
            const Window* splash = find(windows, isSplash);
            seen.wizardShown = find(windows, isWizard) != nullptr;
            // The splash is recorded only at its first visible snapshot and never overwritten, so
            // its title, style and frame are those it first showed.
            if (!seen.splash && splash != nullptr && splash->visible) {
                seen.splash = *splash;
            } else if (seen.splash && splash == nullptr && !seen.wizardShown) {
                seen.splashGoneBeforeWizard = true;
            }
            return seen.splash && seen.wizardShown;
        });
        EXPECT_TRUE(finished) << "watchdog: the splash or the wizard never showed";
        return seen;
    }

    bool watchSplashDestroyed(HWND splash) {
        // Ignores the snapshot and asks only whether the handle still names a window; IsWindow
        // returns zero once the window is destroyed.
        return watch([splash](const std::vector<Window>&) { return IsWindow(splash) == 0; });
    }

    QTemporaryDir work_;
    QProcess program_;
};

TEST_F(SplashWindow, ALoadingBannerCentredOnTheScreenGoesOnceTheWizardIsUp) {
    startProgram(PROGRAM_PATH);
    const Seen seen = watchStart();
    ASSERT_TRUE(seen.splash);
    EXPECT_EQ(seen.splash->title, "Loading");
    EXPECT_TRUE((seen.splash->style & WS_POPUP) != 0 && (seen.splash->style & WS_CAPTION) == 0)
        << "borderless";
    const RECT& frame = seen.splash->frame;
    EXPECT_EQ(frame.right - frame.left, 700);
    EXPECT_EQ(frame.bottom - frame.top, 140);
    // Centred with integer division: on a 1920 by 1080 screen the frame starts at (1920 - 700) / 2
    // = 610 across and (1080 - 140) / 2 = 470 down.
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 700) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 140) / 2);
    EXPECT_FALSE(seen.splashGoneBeforeWizard) << "the splash stays until the wizard is up";
    EXPECT_TRUE(watchSplashDestroyed(seen.splash->handle)) << "watchdog: the splash never closed";
    EXPECT_EQ(program_.state(), QProcess::Running) << "the program goes on without it";
}

TEST_F(SplashWindow, AClickClosesItAtOnceWhenItWouldOtherwiseStay) {
    // A title prefix that no window has: only a click closes this splash.
    QTemporaryDir dir;
    // Keeps the entry's first eight bytes and puts "zzz" and a NUL in its last four, so the
    // patched entry is as long as PREFIX_ENTRY, 12 bytes.
    const std::string patched = PREFIX_ENTRY.substr(0, 8) + std::string("zzz\0", 4);
    startProgram(patchedProgram(PROGRAM_PATH, dir, PREFIX_ENTRY, patched));
    const Seen seen = watchStart();
    ASSERT_TRUE(seen.splash);
    ASSERT_FALSE(seen.splashGoneBeforeWizard);
    ASSERT_TRUE(IsWindow(seen.splash->handle)) << "the splash closed without a click";

    // The left-button release is posted straight to the splash's handle at (350, 70), half of the
    // 700 by 140 frame, rather than made with the mouse.
    PostMessageA(seen.splash->handle, WM_LBUTTONUP, 0, MAKELPARAM(350, 70));
    EXPECT_TRUE(watchSplashDestroyed(seen.splash->handle)) << "watchdog: the click closed nothing";
    EXPECT_EQ(program_.state(), QProcess::Running);
}

TEST_F(SplashWindow, ABadRecordIsShownInAnErrorBoxCaptionedWithTheProgramsPath) {
    QTemporaryDir dir;
    // The patched program carries "CPX" where "CPB" stood, which the test expects it to reject as
    // a bad record.
    const std::string program = patchedProgram(PROGRAM_PATH, dir, std::string("CPB\0\2\0\0\0", 8),
                                               std::string("CPX\0\2\0\0\0", 8));
    startProgram(program);
    std::optional<Window> box;
    ASSERT_TRUE(watch([&box](const std::vector<Window>& windows) {
        // The first visible window of the process is taken as the box; while nothing of the
        // process is shown, `box` stays unset and the watch goes on.
        if (const Window* found = find(windows, [](const Window& w) { return w.visible; })) {
            box = *found;
        }
        return box.has_value();
    })) << "watchdog: no error box";
    EXPECT_EQ(box->title, QDir::toNativeSeparators(QString::fromStdString(program)).toStdString());

    // The box's OK button.
    PostMessageA(box->handle, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(program_.waitForFinished(30000)) << "the box was not dismissed";
    EXPECT_EQ(program_.exitCode(), 1);
    EXPECT_EQ(program_.readAllStandardError().toStdString(), "Invalid CPB\n");
}

}  // namespace
