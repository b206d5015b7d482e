/*
 * Drives SplashLogic against FakePlatform, a window system on a simulated millisecond clock, and
 * checks when the splash closes. It also drives startSplashWith through stub hooks. FakePlatform's
 * runEventLoop jumps again and again to the earliest of the next scripted step and the due timers,
 * and hands it to the SplashEvents it was given. It stops once the window is destroyed or nothing
 * is due before END. Scripted steps stand for the arm message, a mouse release, or the ready flag
 * being set from elsewhere, and a FakeWindow is listed only once the clock reaches its time. Each
 * case checks the time destroyWindow was first called, a zero result from run and an empty report
 * list.
 */
#include "splash/SplashLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "splash/Splash.h"

namespace {

using std::chrono::milliseconds;

// Window handle of the splash; 0 means "no window", which is what window() returns before
// createWindow and after destroyWindow.
constexpr std::uintptr_t SPLASH = 1;
// windowProcessId reports OWN for the splash; windows given OTHER belong to another process.
constexpr std::uint32_t OWN = 100;
constexpr std::uint32_t OTHER = 200;
// The simulation ends here; a splash still up by then stays until clicked.
constexpr int END = 60000;

// A top-level window of the simulation, listed by topLevelWindows only from appearsAt (simulated
// ms) on; a missing title is kept apart from an empty one.
struct FakeWindow {
    std::uint32_t processId;
    bool visible;
    std::optional<std::string> title;
    int appearsAt = 0;
};

// Arm calls onArm and Click calls onMouseRelease; SetReady only sets the shared ready flag and
// tells the logic nothing.
enum class Action { Arm, Click, SetReady };
struct Scripted {
    int at;
    Action action;
};

// The window system on a simulated clock: timers repeat like the real ones, the script's
// actions happen at their times, and windows appear when they are due.
class FakePlatform final : public SplashPlatform {
  public:
    // ready_ refers to the caller's flag, which must outlive the platform; the script may come in
    // any order, since runEventLoop sorts it.
    FakePlatform(std::vector<FakeWindow> windows, std::vector<Scripted> script,
                 std::atomic<std::uint8_t>& ready)
        : windows_(std::move(windows)), script_(std::move(script)), ready_(ready) {}

    // A test sets createFailure or loopFailure to make that call fail with the message; closedAt
    // is the simulated time of the first destroyWindow that had a window to destroy.
    std::optional<std::string> createFailure;
    std::optional<std::string> loopFailure;
    std::optional<int> closedAt;

    std::optional<std::string> createWindow() override {
        if (createFailure) {
            return createFailure;
        }
        window_ = SPLASH;
        return std::nullopt;
    }
    std::optional<std::string> showWindow() override { return std::nullopt; }
    std::uint32_t windowProcessId() override { return OWN; }
    std::uintptr_t window() const override { return window_; }
    // A second call finds window_ already 0 and leaves closedAt at the first close time.
    void destroyWindow() override {
        if (window_ != 0) {
            closedAt = now_;
        }
        window_ = 0;
    }
    // The first tick comes one period after now. Starting a running timer replaces it, so counting
    // restarts: started at 350 with period 500, it next fires at 850.
    void startTimer(SplashTimer timer, milliseconds period) override {
        timers_[slot(timer)] =
            Timer{now_ + static_cast<int>(period.count()), static_cast<int>(period.count())};
    }
    void stopTimer(SplashTimer timer) override { timers_[slot(timer)].reset(); }

    std::optional<std::string> runEventLoop(SplashEvents& events) override {
        if (loopFailure) {
            return loopFailure;
        }
        // Sorted so that next can walk the script in time order.
        std::sort(script_.begin(), script_.end(),
                  [](const Scripted& a, const Scripted& b) { return a.at < b.at; });
        std::size_t next = 0;
        while (window_ != 0) {
            // Starting from END means that, with no script left and no timer running, the loop
            // ends instead of moving the clock on.
            int due = END;
            if (next < script_.size()) {
                due = std::min(due, script_[next].at);
            }
            for (const auto& timer : timers_) {
                if (timer) {
                    due = std::min(due, timer->due);
                }
            }
            // Nothing is due before END: the splash counts as still up, and closedAt stays empty.
            if (due >= END) {
                break;
            }
            now_ = due;
            // A scripted step due now runs before any timer due at the same time. The continue
            // re-reads what is due, so those timers fire on the next pass with the clock
            // unchanged; for example, a click and a tick both at 1600 give the click first.
            if (next < script_.size() && script_[next].at == now_) {
                switch (script_[next++].action) {
                    case Action::Arm:
                        events.onArm();
                        break;
                    case Action::Click:
                        events.onMouseRelease();
                        break;
                    case Action::SetReady:
                        ready_ = 1;
                        break;
                }
                continue;
            }
            // MinimumTime is handled before Poll when both are due together. The window_ check
            // keeps Poll from firing after the MinimumTime handler has destroyed the window. A
            // fired timer's next time is one period on, so it repeats until stopped.
            for (SplashTimer kind : {SplashTimer::MinimumTime, SplashTimer::Poll}) {
                auto& timer = timers_[slot(kind)];
                if (window_ != 0 && timer && timer->due == now_) {
                    timer->due += timer->period;
                    events.onTimer(kind);
                }
            }
        }
        return std::nullopt;
    }

    // Ids are index + 2, past SPLASH and past 0, so windowTitle can map them back with window - 2.
    std::vector<TopLevelWindow> topLevelWindows() override {
        // The splash itself is a visible window of the process too.
        std::vector<TopLevelWindow> listed = {{SPLASH, OWN, true}};
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i].appearsAt <= now_) {
                listed.push_back({i + 2, windows_[i].processId, windows_[i].visible});
            }
        }
        return listed;
    }
    // Any id other than SPLASH is taken to be one that topLevelWindows listed.
    std::optional<std::string> windowTitle(std::uintptr_t window) override {
        return window == SPLASH ? std::optional<std::string>("Loading")
                                : windows_[window - 2].title;
    }

  private:
    // due is the next absolute fire time in simulated ms; period is the gap between ticks.
    struct Timer {
        int due;
        int period;
    };
    // Poll has slot 1 and every other kind slot 0.
    static std::size_t slot(SplashTimer timer) { return timer == SplashTimer::Poll ? 1 : 0; }

    std::vector<FakeWindow> windows_;
    std::vector<Scripted> script_;
    std::atomic<std::uint8_t>& ready_;
    std::uintptr_t window_ = 0;
    // The simulated clock in ms, moved only by runEventLoop; a timer started before the loop
    // counts from 0.
    int now_ = 0;
    std::array<std::optional<Timer>, 2> timers_;
};

// One simulation: minimumSeconds and prefix go into the settings, readyBeforeShown sets the shared
// flag before run, and closedAt is the expected close time in simulated ms.
struct Case {
    const char* name;
    std::uint32_t minimumSeconds;
    std::optional<std::string> prefix;
    bool readyBeforeShown;
    std::vector<FakeWindow> windows;
    std::vector<Scripted> script;
    std::optional<int> closedAt;  // none: still up when the simulation ends
};

// EMPTY is a prefix that is present but empty, unlike std::nullopt; NO_TITLE is a window with no
// title at all.
const std::optional<std::string> EMPTY = std::string();
const std::optional<std::string> NO_TITLE;

TEST(SplashLogic, ClosesOnlyWhenArmedTimeIsOverAndTheProgramsWindowIsSeenOrOnAClick) {
    // The expected times fit ticks every 500 ms, counted from the arm message, or from 0 when the
    // flag was set before showing. An arm at 100 gives 600, 1100 and 1600, the first tick after
    // the window appears at 1200. A second arm at 350 moves the ticks to 850. With a 3 s minimum,
    // the close waits until 3100, 3 s after the arm.
    const std::vector<Case> cases = {
        {"this program's settings: the first tick with an untitled visible window",
         0,
         EMPTY,
         false,
         {{OWN, true, NO_TITLE, 1200}},
         {{100, Action::Arm}},
         1600},
        {"ready flag set before the window was shown arms it",
         0,
         EMPTY,
         true,
         {{OWN, true, NO_TITLE, 1200}},
         {},
         1500},
        {"no prefix at all matches every window",
         0,
         std::nullopt,
         true,
         {{OWN, true, "Wizard", 0}},
         {},
         500},
        {"not armed: only a click closes it",
         0,
         EMPTY,
         false,
         {{OWN, true, "Wizard", 0}},
         {},
         std::nullopt},
        {"hidden windows of the process do not count",
         0,
         EMPTY,
         true,
         {{OWN, false, "Wizard", 0}},
         {},
         std::nullopt},
        {"3 s minimum with the window already up: the first tick after it",
         3,
         EMPTY,
         false,
         {{OWN, true, "Wizard", 0}},
         {{100, Action::Arm}},
         3100},
        {"a prefix nothing matches: stays until clicked",
         0,
         "Vestrahold",
         true,
         {{OWN, true, "Other", 0}, {OWN, true, NO_TITLE, 0}},
         {{20000, Action::Click}},
         20000},
        {"a title shorter than the prefix",
         0,
         "Vestrahold",
         true,
         {{OWN, true, "Vestra", 0}},
         {},
         std::nullopt},
        {"a title equal to the prefix",
         0,
         "Vestrahold",
         true,
         {{OWN, true, "Vestrahold", 700}},
         {},
         1000},
        {"a title beginning with the prefix, compared case-sensitively",
         0,
         "Vestrahold",
         true,
         {{OWN, true, "vestrahold demo", 0}, {OWN, true, "Vestrahold demo", 2200}},
         {},
         2500},
        {"windows of other processes never count",
         0,
         EMPTY,
         true,
         {{OTHER, true, "Vestrahold", 0}, {OTHER, true, NO_TITLE, 0}},
         {},
         std::nullopt},
        {"a click before arming closes it at once",
         0,
         EMPTY,
         false,
         {},
         {{200, Action::Click}},
         200},
        {"a click before the minimum time closes it at once",
         3,
         EMPTY,
         true,
         {{OWN, true, "Wizard", 0}},
         {{1200, Action::Click}},
         1200},
        {"the ready flag set after the window was shown arms nothing",
         0,
         EMPTY,
         false,
         {{OWN, true, "Wizard", 0}},
         {{100, Action::SetReady}},
         std::nullopt},
        {"a second arm message restarts the poll timer",
         0,
         EMPTY,
         false,
         {{OWN, true, "Wizard", 0}},
         {{100, Action::Arm}, {350, Action::Arm}},
         850},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made fresh per case and before the platform and the logic, which both hold a reference
        // to it.
        std::atomic<std::uint8_t> ready{c.readyBeforeShown ? std::uint8_t{1} : std::uint8_t{0}};
        FakePlatform platform(c.windows, c.script, ready);
        std::vector<std::string> reports;
        // reports collects whatever the logic passes to its report callback; no case here may
        // report anything.
        SplashLogic logic(
            platform, {.show = true, .minimumSeconds = c.minimumSeconds, .titlePrefix = c.prefix},
            ready, [&](std::string_view text) { reports.emplace_back(text); });
        EXPECT_EQ(logic.run(), 0);
        // closedAt stays empty when the loop reached END with the window still up.
        EXPECT_EQ(platform.closedAt, c.closedAt);
        EXPECT_TRUE(reports.empty());
    }
}

TEST(SplashLogic, ACheckFailureIsReportedAndEndsOnlyTheSplash) {
    struct Failure {
        bool whileCreating;
        const char* message;
    };
    // createWindow fails before any window exists, while runEventLoop fails after createWindow has
    // set the window. Either way, the message is reported once with the "Startcard error: "
    // prefix, run returns 1 and the window must be gone.
    for (const Failure& failure : {Failure{true, "can't create bitmap (LoadImage failed)"},
                                   Failure{false, "BitBlt failed"}}) {
        std::atomic<std::uint8_t> ready{1};
        FakePlatform platform({}, {}, ready);
        (failure.whileCreating ? platform.createFailure : platform.loopFailure) = failure.message;
        std::vector<std::string> reports;
        SplashLogic logic(platform,
                          {.show = true, .minimumSeconds = 0, .titlePrefix = std::nullopt}, ready,
                          [&](std::string_view text) { reports.emplace_back(text); });
        EXPECT_EQ(logic.run(), 1);
        EXPECT_EQ(reports,
                  std::vector<std::string>{std::string("Startcard error: ") + failure.message});
        EXPECT_EQ(platform.window(), 0u) << "the window goes with the thread";
    }
}

// Lays out each word as 4 bytes, lowest first; the cast to std::byte keeps only the low 8 bits of
// each shift, so 0x0102 becomes 02 01 00 00.
std::vector<std::byte> record(std::vector<std::uint32_t> words) {
    std::vector<std::byte> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::byte>(word >> (8 * i)));
        }
    }
    return bytes;
}

TEST(SplashStart, DecidesFromTheRecordWhetherToStartTheThreadAndWhatToPublish) {
    using Thread = SplashStartHooks::Thread;
    // Seven header words, the last being the entry count; the cases below vary only the count and
    // the entries after it.
    const auto header = [](std::uint32_t count) {
        return std::vector<std::uint32_t>{0x00425043, 2, 0, 0, 0, 0, count};
    };
    // A one-entry record whose entry is type 27, byte length 4, then the 4-byte value.
    auto withSwitch = [&](std::uint32_t value) {
        auto words = header(1);
        words.insert(words.end(), {27, 4, value});
        return record(words);
    };
    // thread is what the stub startThread returns; threadStarted says whether startSplashWith
    // should call it, and published whether it should hand back the flag.
    struct StartCase {
        const char* name;
        std::optional<std::vector<std::byte>> record;
        Thread thread;
        int exitCode;
        bool threadStarted;
        bool published;
        std::vector<std::string> reports;
    };
    // Any nonzero switch starts the thread, 7 as well as 1. A missing or refused record ends with
    // exit code 1 before any start. A thread that is not running keeps the code at 0 and publishes
    // no flag, and only Failed is reported.
    const std::vector<StartCase> cases = {
        {"no record",
         std::nullopt,
         Thread::Started,
         1,
         false,
         false,
         {"Invalid component: no CPB"}},
        {"bad record",
         record({0x00425043, 3, 0, 0, 0, 0, 1, 27, 4, 1}),
         Thread::Started,
         1,
         false,
         false,
         {"Invalid CPB"}},
        {"switch 0", withSwitch(0), Thread::Started, 0, false, false, {}},
        {"no switch",
         record([&] {
             auto w = header(1);
             w.insert(w.end(), {30, 0});
             return w;
         }()),
         Thread::Started,
         0,
         false,
         false,
         {}},
        {"switch on", withSwitch(1), Thread::Started, 0, true, true, {}},
        {"no display: off, silently", withSwitch(1), Thread::NoDisplay, 0, true, false, {}},
        {"the thread cannot start",
         withSwitch(7),
         Thread::Failed,
         0,
         true,
         false,
         {"Startcard error: can't initialize new thread for displaying splash"}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag begins set, so the check inside startThread shows that startSplashWith cleared
        // it before starting the thread.
        std::atomic<std::uint8_t> ready{1};
        std::vector<std::string> reports;
        bool started = false;
        const SplashStartHooks hooks{
            .readRecord = [&] { return c.record; },
            .report = [&](std::string_view text) { reports.emplace_back(text); },
            .startThread =
                [&](SplashSettings settings, const std::atomic<std::uint8_t>& flag) {
                    started = true;
                    EXPECT_TRUE(settings.show);
                    EXPECT_EQ(&flag, &ready);
                    EXPECT_EQ(flag.load(), 0) << "the ready flag starts cleared";
                    return c.thread;
                },
        };
        const SplashStartResult result = startSplashWith(hooks, ready);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(started, c.threadStarted);
        // readyFlag points at the caller's flag only when the thread reported Started; otherwise
        // it is null.
        EXPECT_EQ(result.readyFlag, c.published ? &ready : nullptr);
        EXPECT_EQ(reports, c.reports);
    }
}

}  // namespace
