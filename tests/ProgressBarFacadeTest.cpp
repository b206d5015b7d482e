/*
 * Checks that ProgressBarFacade, fed ProgressBar calls from a worker or from the GUI thread,
 * leaves a LabelledProgressBar in the same state as OneByOne, which applies each call directly.
 * Step scripts calls, drive replays them on any ProgressBar, and state renders range, value and
 * label as one string for comparison. The cases cover busy spells, range changes and values
 * outside the range.
 */
#include "gui/ProgressBarFacade.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/LabelledProgressBar.h"
#include "support/QtWait.h"

namespace {

// number holds the call's integer argument. For Indeterminate it is 1 for on and 0 for off.
struct Step {
    enum Kind { Indeterminate, Minimum, Maximum, Value, Text } kind;
    int number = 0;
    const char* text = "";
};

Step busy(bool on) {
    return {Step::Indeterminate, on ? 1 : 0};
}
Step low(int n) {
    return {Step::Minimum, n};
}
Step high(int n) {
    return {Step::Maximum, n};
}
Step value(int n) {
    return {Step::Value, n};
}
Step text(const char* t) {
    return {Step::Text, 0, t};
}

void drive(ProgressBar& bar, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Indeterminate:
                bar.setIndeterminate(step.number != 0);
                break;
            case Step::Minimum:
                bar.setMinimum(step.number);
                break;
            case Step::Maximum:
                bar.setMaximum(step.number);
                break;
            case Step::Value:
                bar.setValue(step.number);
                break;
            case Step::Text:
                bar.setText(step.text);
                break;
        }
    }
}

/// Each change applied to the bar as it comes, the busy indicator as the range 0..0: what the
/// collapsed changes must end in.
class OneByOne : public ProgressBar {
  public:
    // OneByOne keeps its own minimum and maximum, so the range set before or during a busy spell
    // is the one restored when the spell ends.
    explicit OneByOne(LabelledProgressBar& bar) : bar_(bar) {}
    void setIndeterminate(bool on) override {
        busy_ = on;
        applyRange();
    }
    void setMinimum(int minimum) override {
        minimum_ = minimum;
        // Raising the minimum above the maximum takes the maximum along: from 0..100, low(200)
        // gives 200..200.
        maximum_ = std::max(maximum_, minimum);
        applyRange();
    }
    void setMaximum(int maximum) override {
        maximum_ = maximum;
        // Lowering the maximum below the minimum takes the minimum along in the same way.
        minimum_ = std::min(minimum_, maximum);
        applyRange();
    }
    // The value goes straight to the bar, so whatever the bar does with a value outside its range
    // is what the facade must match.
    void setValue(int value) override { bar_.setValue(value); }
    void setText(const std::string& text) override { bar_.setLabel(QString::fromStdString(text)); }

  private:
    // Busy is shown as the range 0..0; the stored range comes back once busy is turned off.
    void applyRange() { busy_ ? bar_.setRange(0, 0) : bar_.setRange(minimum_, maximum_); }

    LabelledProgressBar& bar_;
    bool busy_ = false;
    int minimum_ = 0;
    int maximum_ = 100;
};

// Renders a bar as, for example, 0..100 at 40, "label".
std::string state(const LabelledProgressBar& bar) {
    return std::to_string(bar.minimum()) + ".." + std::to_string(bar.maximum()) + " at " +
           std::to_string(bar.value()) + ", \"" + bar.text().toStdString() + "\"";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

const std::vector<Case> cases = {
    {"one file: started, advanced, done",
     {busy(false), low(0), high(100), value(0), value(40), text("Downloading: a 40% of 1 KB Done."),
      value(0), busy(true), text("Working...")}},
    {"the next file after a busy spell",
     {value(0), busy(true), text("Working..."), busy(false), low(0), high(100), value(0),
      value(100), text("Downloading: b 100% of 2 KB Done.")}},
    {"a value set while busy stays for the range", {busy(true), value(7), busy(false)}},
    {"a range that leaves the value out resets the bar", {value(50), high(10)}},
    {"a value outside the range is ignored", {value(30), value(150), value(-5)}},
    {"a minimum above the maximum takes it along", {value(20), low(200)}},
    {"a range changed while busy is the one that comes back",
     {busy(true), high(50), low(10), value(3), busy(false)}},
    {"finished", {busy(false), low(0), high(100), value(100), text("Install finished.")}},
};

// Both bars start at 0..100, the same range OneByOne assumes in its fields.
LabelledProgressBar* newBar() {
    auto* bar = new LabelledProgressBar;
    bar->setRange(0, 100);
    return bar;
}

// For each case the reference bar is built first. The same steps then run through the facade on a
// worker, and the test waits for the bar to reach the reference state.
TEST(ProgressBarFacade, ChangesFromAWorkerCollapseIntoTheStateTheyLeadTo) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<LabelledProgressBar> expected(newBar());
        OneByOne direct(*expected);
        drive(direct, c.steps);

        const std::unique_ptr<LabelledProgressBar> bar(newBar());
        auto* facade = new ProgressBarFacade(*bar);
        // The worker is joined before waiting, so every call has reached the facade before the
        // comparison starts.
        std::thread worker([&] { drive(*facade, c.steps); });
        worker.join();
        waitUntil([&] { return state(*bar) == state(*expected); });
        EXPECT_EQ(state(*bar), state(*expected));
    }
}

// Small files one after the other: the bar shows the last file's progress, not a busy
// indicator that starts and stops for each; a busy spell that lasts shows in the next frame.
TEST(ProgressBarFacade, ABusySpellShowsOnlyOnceItOutlastsAFrame) {
    const std::unique_ptr<LabelledProgressBar> bar(newBar());
    auto* facade = new ProgressBarFacade(*bar);
    std::thread([&] {
        drive(*facade, {busy(false), low(0), high(100), value(100),
                        text("Downloading: a 100% of 1 KB Done."), value(0), busy(true),
                        text("Working...")});
    }).join();
    // After the first flush the bar shows the file's range, value 0 and the download label. The
    // later busy state and "Working..." are not shown yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(state(*bar), "0..100 at 0, \"Downloading: a 100% of 1 KB Done.\"");

    // A maximum of 0 means the busy state has reached the bar in a later frame, together with its
    // label.
    waitUntil([&] { return bar->maximum() == 0; });
    EXPECT_EQ(state(*bar), "0..0 at 0, \"Working...\"");
}

TEST(ProgressBarFacade, ChangesOnTheGuiThreadApplyAtOnce) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<LabelledProgressBar> expected(newBar());
        const std::unique_ptr<LabelledProgressBar> bar(newBar());
        OneByOne direct(*expected);
        auto* facade = new ProgressBarFacade(*bar);
        // Each step goes to both bars and is compared at once. ASSERT ends the test at the first
        // step where they differ.
        for (const Step& step : c.steps) {
            drive(direct, {step});
            drive(*facade, {step});
            ASSERT_EQ(state(*bar), state(*expected));
        }
    }
}

}  // namespace
