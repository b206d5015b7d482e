#include "engine/RunProgress.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(RunProgress, TellsTheSectionTheBytesWrittenAndTheRecentPace) {
    using RunEvents::Transfer;
    RunProgress progress;
    const RunProgress::Clock::time_point t0{};
    // Before the installation: the selection page's files do not count.
    progress.add(RunEvents::TransferDone{Transfer::serverFile, "list", 5000}, t0);
    EXPECT_EQ(progress.text(t0), "");

    progress.add(RunEvents::SectionStarted{"A", 1, 3}, t0);
    EXPECT_EQ(progress.text(t0), "Section 1 of 3, 0 B written");
    // No pace within the first second: a few blocks say nothing yet.
    progress.add(RunEvents::TransferProgress{Transfer::sectionFile, "a", 2048, 9000, 22},
                 t0 + milliseconds(500));
    EXPECT_EQ(progress.text(t0 + milliseconds(500)), "Section 1 of 3, 2.00 KB written");
    progress.add(RunEvents::TransferDone{Transfer::sectionFile, "a", 1024 * 1024},
                 t0 + milliseconds(1000));
    EXPECT_EQ(progress.text(t0 + milliseconds(1000)), "Section 1 of 3, 1.00 MB written, 1.00 MB/s");
    progress.add(RunEvents::SectionStarted{"B", 2, 3}, t0 + milliseconds(1000));
    // Entries written count; entries read through do not.
    progress.add(RunEvents::TransferDone{Transfer::passing, "old", 7 * 1024 * 1024},
                 t0 + milliseconds(1500));
    progress.add(RunEvents::TransferDone{Transfer::extraction, "b", 3 * 1024 * 1024},
                 t0 + milliseconds(2000));
    // The pace follows the last seconds: a stall shows as a falling pace, not as the average.
    EXPECT_EQ(progress.text(t0 + milliseconds(2000)), "Section 2 of 3, 4.00 MB written, 2.00 MB/s");
    EXPECT_EQ(progress.text(t0 + milliseconds(6000)), "Section 2 of 3, 4.00 MB written, 0 B/s");

    progress.add(RunEvents::SectionStarted{"C", 3, 3}, t0 + milliseconds(6500));
    progress.add(RunEvents::TransferDone{Transfer::sectionFile, "c", 1024 * 1024},
                 t0 + milliseconds(7000));
    progress.add(RunEvents::RunFinished{false, 5 * 1024 * 1024}, t0 + milliseconds(7000));
    EXPECT_EQ(progress.text(t0 + milliseconds(7000)), "Section 3 of 3, 5.00 MB written");
}

}  // namespace
