/*
 * Tests that PacedDisplay merges show requests coming from a worker thread into as few shows as
 * possible. Shown keeps a value and a changed flag under a mutex. set() stores them and calls
 * display.request(); the display calls back show(), which takes the latest value. An event filter
 * on the display counts the MetaCall events it receives, which are the calls posted to it. Each
 * test makes its changes on a worker, then flushes posted events or waits, and checks how many
 * posts and shows there were and what was shown last.
 */
#include "gui/PacedDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/QtWait.h"

namespace {

/// A number that a worker changes and a paced display shows, counting the calls posted to the
/// display and the times it showed something.
class Shown : public QObject {
  public:
    // Installs this object as the display's event filter, so every event delivered to the display
    // passes through eventFilter below.
    Shown() : display(this, [this] { return show(); }) { display.installEventFilter(this); }

    /// From any thread.
    void set(int value) {
        {
            // Value and flag change under one lock, so show() never sees the flag without the
            // value that goes with it.
            const std::scoped_lock lock(mutex_);
            value_ = value;
            changed_ = true;
        }
        // The request comes after the value is stored, so a show it brings about finds changed_
        // set.
        display.request();
    }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // Only queued meta-calls are counted. Returning false lets every event reach the display
        // unchanged.
        posted += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }

    PacedDisplay display;
    // -1 means nothing has been shown yet.
    int shown = -1;
    int shows = 0;
    int posted = 0;

  private:
    // Returns false when nothing was set since the last show. Clearing the flag makes a second
    // call with no new set return false.
    bool show() {
        const std::scoped_lock lock(mutex_);
        if (!changed_) {
            return false;
        }
        changed_ = false;
        shown = value_;
        ++shows;
        return true;
    }

    std::mutex mutex_;
    int value_ = -1;
    bool changed_ = false;
};

// The worker is joined before returning, so every request has been made before the test flushes
// events.
void changeOnAWorker(Shown& shown, int from, int to) {
    std::thread worker([&shown, from, to] {
        for (int i = from; i <= to; ++i) {
            shown.set(i);
        }
    });
    worker.join();
}

// Of 5000 requests only the first posts a call, and the single show it causes picks up the last
// value, 5000.
TEST(PacedDisplay, AfterAQuietSpellTheFirstChangeIsPostedAndTheRestRideAlong) {
    Shown shown;
    changeOnAWorker(shown, 1, 5000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.posted, 1);
    EXPECT_EQ(shown.shows, 1);
    EXPECT_EQ(shown.shown, 5000);
}

TEST(PacedDisplay, ChangesDuringAFrameAreShownTogetherWhenItEnds) {
    Shown shown;
    shown.set(0);
    QCoreApplication::sendPostedEvents();  // shows it, and a frame starts
    ASSERT_EQ(shown.shows, 1);
    shown.posted = 0;

    // These changes fall inside the frame started above: nothing is posted and flushing shows
    // nothing. They appear together as show 2 when the frame ends.
    changeOnAWorker(shown, 1, 5000);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.shows, 1);
    ASSERT_TRUE(waitUntil([&] { return shown.shown == 5000; }));
    EXPECT_EQ(shown.shows, 2);
    EXPECT_EQ(shown.posted, 0);
}

TEST(PacedDisplay, DisplaysWhoseFramesOverlapEndThemOnTheSameTick) {
    Shown first;
    Shown second;
    first.set(0);
    QCoreApplication::sendPostedEvents();
    const auto firstStarted = std::chrono::steady_clock::now();
    // The second frame starts well within the first one, not alongside it.
    QThread::msleep(30);
    second.set(0);
    QCoreApplication::sendPostedEvents();
    // If more than 80 ms passed, the second frame may not overlap the first, so the test is
    // skipped rather than failed.
    if (std::chrono::steady_clock::now() - firstStarted > std::chrono::milliseconds(80)) {
        GTEST_SKIP() << "the machine stalled: the two frames did not overlap";
    }
    ASSERT_EQ(first.shows, 1);
    ASSERT_EQ(second.shows, 1);

    changeOnAWorker(first, 1, 100);
    changeOnAWorker(second, 1, 200);
    // The test waits for either display. Requiring both values right then checks that the two
    // frames ended together. The posts total 2, one from each set(0); the later changes post
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return first.shown == 100 || second.shown == 200; }));
    EXPECT_EQ(first.shown, 100);
    EXPECT_EQ(second.shown, 200);
    EXPECT_EQ(first.posted + second.posted, 2);
}

TEST(PacedDisplay, ShowAllBringsEveryDisplayUpToDateAtOnce) {
    Shown first;
    Shown second;
    first.display.showNow();
    second.display.showNow();
    first.set(1);
    second.set(2);
    // Both displays are brought up to date synchronously, with no posted events flushed.
    PacedDisplay::showAll();
    EXPECT_EQ(first.shown, 1);
    EXPECT_EQ(second.shown, 2);
}

}  // namespace
