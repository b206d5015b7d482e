#include "app/RunProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(RunProgress, ByteSizesReadAsAPlayerReadsThem) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10 * 1024 - 1, "10.0 KB"},
        {1023 * 1024 + 600, "1.00 MB"},
        {12'900'000, "12.3 MB"},
        {987ULL * 1024 * 1024, "987 MB"},
        {1'100'000'000, "1.02 GB"},
        {5ULL << 50, "5.00 PB"},
        {~0ULL, "16384 PB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(byteSizeText(bytes), text) << bytes;
    }
}

TEST(RunProgress, TellsTheSectionTheBytesOfThisRunAndTheRecentRate) {
    RunProgress progress;
    const RunProgress::Clock::time_point t0{};
    EXPECT_EQ(progress.text(5000, t0), "");

    // 5000 bytes came before the run: the selection page's files.
    progress.start(5000, t0);
    EXPECT_EQ(progress.text(5000, t0), "Section 0 of 0, 0 B received");
    progress.section(1, 3);
    // No rate within the first second: a few blocks say nothing yet.
    EXPECT_EQ(progress.text(5000 + 2048, t0 + milliseconds(500)),
              "Section 1 of 3, 2.00 KB received");
    EXPECT_EQ(progress.text(5000 + 1024 * 1024, t0 + milliseconds(1000)),
              "Section 1 of 3, 1.00 MB received, 1.00 MB/s");
    progress.section(2, 3);
    // The rate follows the last seconds: a stall shows as a falling rate, not as the average.
    EXPECT_EQ(progress.text(5000 + 4 * 1024 * 1024, t0 + milliseconds(2000)),
              "Section 2 of 3, 4.00 MB received, 2.00 MB/s");
    EXPECT_EQ(progress.text(5000 + 4 * 1024 * 1024, t0 + milliseconds(6000)),
              "Section 2 of 3, 4.00 MB received, 0 B/s");

    progress.section(3, 3);
    progress.finish();
    EXPECT_EQ(progress.text(5000 + 5 * 1024 * 1024, t0 + milliseconds(7000)),
              "Section 3 of 3, 5.00 MB received");
}

TEST(RunProgress, TheWorkerReportsWhileTheWindowReads) {
    RunProgress progress;
    const RunProgress::Clock::time_point t0{};
    progress.start(0, t0);
    std::thread worker([&progress] {
        for (int number = 1; number <= 1000; ++number) {
            progress.section(number, 1000);
        }
        progress.finish();
    });
    for (int tick = 0; tick < 1000; ++tick) {
        EXPECT_TRUE(progress.text(0, t0 + milliseconds(tick)).starts_with("Section "));
    }
    worker.join();
    EXPECT_EQ(progress.text(0, t0 + milliseconds(1000)), "Section 1000 of 1000, 0 B received");
}

}  // namespace
