/*
 * Exercises TextArea on its own and with two pieces that use it: KorvaneInstaller::replaceline,
 * which rewrites the text after the last line feed, and TextAreaView, which copies the area's text
 * into a read-only widget only when catchUp is called. The last test writes from a worker thread
 * while the test thread calls catchUp, and checks that the view ends with the same text in the
 * same order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "engine/TextArea.h"
#include "gui/TextAreaView.h"
#include "support/QtWait.h"

namespace {

// The case's name also names the generated test, so it must be usable as a test-name suffix.
struct ReplacelineCase {
    const char* name;
    std::string before;
    std::vector<std::string> texts;  // given to replaceline one after the other
    std::string after;
};

class Replaceline : public testing::TestWithParam<ReplacelineCase> {};

TEST_P(Replaceline, RewritesOnlyTheUnfinishedLastLine) {
    const ReplacelineCase& c = GetParam();
    TextArea area;
    area.append(c.before);
    for (const std::string& text : c.texts) {
        KorvaneInstaller::replaceline(area, text);
    }
    EXPECT_EQ(area.text(), c.after) << c.name;
}

// In the last case "c\n" ends in a line feed, so the unfinished line is then empty and "d" is
// added after it instead of over "c".
INSTANTIATE_TEST_SUITE_P(
    Cases, Replaceline,
    testing::Values(ReplacelineCase{"EmptyAreaTakesTheText", "", {"c"}, "c"},
                    ReplacelineCase{"UnfinishedLineIsReplaced", "a\nb", {"c"}, "a\nc"},
                    ReplacelineCase{"AfterALineFeedTheTextIsAppended", "a\n", {"c"}, "a\nc"},
                    ReplacelineCase{"TextEndingInALineFeedIsKeptByTheNextOne",
                                    "a\nb",
                                    {"c\n", "d"},
                                    "a\nc\nd"}),
    [](const testing::TestParamInfo<ReplacelineCase>& info) { return info.param.name; });

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // every line, without its line feed
};

class Lines : public testing::TestWithParam<LinesCase> {};

TEST_P(Lines, AreTheTextSplitAtItsLineFeeds) {
    const LinesCase& c = GetParam();
    TextArea area;
    // The stale lines are cleared with setText first, so the counts below also show that setText
    // drops them.
    area.append("stale\nlines\n");
    area.setText("");
    // Written in pieces, with a last line rewritten, as the console is.
    const std::size_t half = c.text.find('\n') + 1;
    area.append(c.text.substr(0, half));
    area.append("rewritten");
    KorvaneInstaller::replaceline(area, c.text.substr(half));
    EXPECT_EQ(area.lineCount(), c.lines.size()) << c.name;
    // Asking for five more lines than exist returns only the lines that are there.
    EXPECT_EQ(area.lines(0, area.lineCount() + 5), c.lines) << c.name;
    EXPECT_EQ(area.lines(1, 1), std::vector<std::string>(c.lines.begin() + 1, c.lines.begin() + 2))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    testing::Values(LinesCase{"EndingInALineFeedLeavesAnEmptyLastLine", "a\nbc\n", {"a", "bc", ""}},
                    LinesCase{"AnUnfinishedLastLineCounts",
                              "first\nsecond\nthird",
                              {"first", "second", "third"}},
                    LinesCase{"EmptyLinesAreLines", "\n\nx\n\n", {"", "", "x", "", ""}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

TEST(TextArea, ViewShowsTextWrittenBeforeAndAfterItWasMade) {
    TextArea area;
    area.append("first\nsecond\n");
    TextAreaView view(area);
    EXPECT_EQ(view.toPlainText().toStdString(), "first\nsecond\n");

    area.append("third\n");
    area.replaceLastLine("progress 10%");
    area.replaceLastLine("progress 20%");
    // Many changes, one catching up.
    EXPECT_TRUE(view.catchUp());
    EXPECT_FALSE(view.catchUp());
    EXPECT_EQ(view.toPlainText().toStdString(), "first\nsecond\nthird\nprogress 20%");

    area.setText("fresh");
    view.catchUp();
    EXPECT_EQ(view.toPlainText(), QStringLiteral("fresh"));
    EXPECT_TRUE(view.isReadOnly());
}

TEST(TextArea, LinesFromAWorkerThreadReachTheViewInOrder) {
    TextArea area;
    TextAreaView view(area);
    constexpr int files = 3000;
    std::string expected;
    for (int i = 0; i < files; ++i) {
        expected += "Starting " + std::to_string(i) + "\nDownloaded " + std::to_string(i) + "\n";
    }

    std::thread worker([&area] {
        for (int i = 0; i < files; ++i) {
            const std::string n = std::to_string(i);
            area.append("Starting " + n + "\n");
            KorvaneInstaller::replaceline(area, "Downloading " + n + " 0%");
            KorvaneInstaller::replaceline(area, "Downloading " + n + " 50%");
            // Each file ends as "Starting i\n" followed by "Downloaded i\n": the progress lines
            // sit after the line feed, each is replaced by the next, and the last one brings its
            // own line feed.
            KorvaneInstaller::replaceline(area, "Downloaded " + n + "\n");
        }
    });
    // The GUI thread catches up now and then while the worker writes, as in the wizard.
    const bool caughtUp = waitUntil(
        [&] {
            view.catchUp();
            return view.toPlainText().toStdString() == expected;
        },
        std::chrono::seconds(60));
    // Joined whether or not the view caught up, so the worker never outlives the area it writes
    // to.
    worker.join();

    EXPECT_TRUE(caughtUp) << "the view holds " << view.toPlainText().size() << " characters";
    EXPECT_EQ(area.text(), expected);
}

}  // namespace
