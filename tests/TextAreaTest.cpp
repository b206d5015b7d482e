#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "app/TextArea.h"
#include "gui/TextAreaView.h"
#include "support/QtWait.h"

namespace {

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

TEST(TextArea, ViewShowsTextWrittenBeforeAndAfterItWasMade) {
    TextArea area;
    area.append("first\nsecond\n");
    TextAreaView view(area);
    EXPECT_EQ(view.toPlainText().toStdString(), "first\nsecond\n");

    area.append("third\n");
    area.replaceLastLine("progress 10%");
    area.replaceLastLine("progress 20%");
    ASSERT_TRUE(waitUntil([&] { return view.toPlainText().toStdString() == area.text(); }));
    EXPECT_EQ(view.toPlainText().toStdString(), "first\nsecond\nthird\nprogress 20%");

    area.setText("fresh");
    ASSERT_TRUE(waitUntil([&] { return view.toPlainText() == QStringLiteral("fresh"); }));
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
            KorvaneInstaller::replaceline(area, "Downloaded " + n + "\n");
        }
    });
    // The GUI thread keeps handling events while the worker writes, as in the wizard.
    const bool caughtUp = waitUntil([&] { return view.toPlainText().toStdString() == expected; },
                                    std::chrono::seconds(60));
    worker.join();

    EXPECT_TRUE(caughtUp) << "the view holds " << view.toPlainText().size() << " characters";
    EXPECT_EQ(area.text(), expected);
}

}  // namespace
