/*
 * Checks the text of a run's progress line and its final outcome, along with the byte size and
 * time-left formatters. Followed stands in for the window: each RunEvent first goes into a
 * RunTally, then RunProgress takes the whole tally, and text is asked for at a chosen clock point.
 * Times start at a default time_point and advance by hand, so pace and time left are exact.
 */
#include "engine/RunProgress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One MiB, the unit the event sizes below are built from.
constexpr std::int64_t mib = std::int64_t{1} << 20;

// Follows a run as the window does: the events are added up where they happen, and the sum is
// handed to the progress line.
class Followed {
  public:
    // The plan sets the expected total bytes, if known, and the file count.
    void plan(std::optional<std::int64_t> bytes, int files) { progress_.plan(bytes, files); }
    void add(const RunEvent& event, RunProgress::Clock::time_point now) {
        // The tally collects the event first; progress then reads the tally, not the event.
        tally_.add(event, now);
        progress_.take(tally_);
    }
    std::string text(RunProgress::Clock::time_point now) { return progress_.text(now); }
    std::string outcome() const { return progress_.outcome(); }

  private:
    RunTally tally_;
    RunProgress progress_;
};

TEST(RunProgress, ByteSizesReadAsAPlayerReadsThem) {
    // Under 1024 bytes a size reads in whole bytes; above, three significant figures, so 1536
    // reads 1.50 KB and 1023 * 1024 + 600 (1023.6 KB) reads 1.00 MB; ~0ULL, which is 2^64 - 1,
    // reads 16384 PB.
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
    Followed progress;
    // A default time_point is the clock's epoch, from which every event time is offset.
    const RunProgress::Clock::time_point t0{};
    // Before the installation: the selection page's files do not count.
    progress.add(RunEvents::TransferDone{Transfer::serverFile, "list", 5000}, t0);
    EXPECT_EQ(progress.text(t0), "");

    // Section A is number 1 of 3 overall and 1 of 3 among those that change.
    progress.add(RunEvents::SectionStarted{"A", 1, 3, 1, 3}, t0);
    EXPECT_EQ(progress.text(t0), "Section 1 of 3, 0 B written");
    // No pace within the first second: a few blocks say nothing yet.
    progress.add(RunEvents::TransferProgress{Transfer::sectionFile, "a", 2048, 9000, 22},
                 t0 + milliseconds(500));
    // At 500 ms the 2048 bytes in transfer count as written, but no pace is shown yet.
    EXPECT_EQ(progress.text(t0 + milliseconds(500)), "Section 1 of 3, 2.00 KB written");
    progress.add(RunEvents::TransferDone{Transfer::sectionFile, "a", mib}, t0 + milliseconds(1000));
    // The done size replaces the partial count (1 MiB, not 1 MiB plus 2 KiB), and after one second
    // the pace appears: 1 MiB in 1 s.
    EXPECT_EQ(progress.text(t0 + milliseconds(1000)), "Section 1 of 3, 1.00 MB written, 1.00 MB/s");
    progress.add(RunEvents::SectionStarted{"B", 2, 3, 2, 3}, t0 + milliseconds(1000));
    // Entries written count; entries read through do not.
    progress.add(RunEvents::TransferDone{Transfer::passing, "old", 7 * mib},
                 t0 + milliseconds(1500));
    // Of the 7 MiB passed through and 3 MiB extracted, only the extraction counts: 1 + 3 gives
    // 4.00 MB.
    progress.add(RunEvents::TransferDone{Transfer::extraction, "b", 3 * mib},
                 t0 + milliseconds(2000));
    // The pace follows the last seconds: a stall shows as a falling pace, not as the average.
    EXPECT_EQ(progress.text(t0 + milliseconds(2000)), "Section 2 of 3, 4.00 MB written, 2.00 MB/s");
    // By 6000 ms nothing new has been written for four seconds, so the pace reads 0 B/s.
    EXPECT_EQ(progress.text(t0 + milliseconds(6000)), "Section 2 of 3, 4.00 MB written, 0 B/s");

    progress.add(RunEvents::SectionStarted{"C", 3, 3, 3, 3}, t0 + milliseconds(6500));
    progress.add(RunEvents::TransferDone{Transfer::sectionFile, "c", mib}, t0 + milliseconds(7000));
    for (const char* name : {"A", "B", "C"}) {
        progress.add(RunEvents::SectionDone{name, true, false}, t0 + milliseconds(7000));
    }
    progress.add(RunEvents::RunFinished{false, 5 * mib}, t0 + milliseconds(7000));
    // Once the run has finished, the pace is no longer shown; 1 + 3 + 1 MiB gives 5.00 MB.
    EXPECT_EQ(progress.text(t0 + milliseconds(7000)), "Section 3 of 3, 5.00 MB written");
    EXPECT_EQ(progress.outcome(), "3 of 3 sections installed, 5.00 MB written");
}

TEST(RunProgress, CountsOnlyTheSectionsThatChangeAndNeverZeroOfZero) {
    Followed progress;
    const RunProgress::Clock::time_point t0{};
    // Of five sections, the second and the fourth change; the others are passed over.
    progress.add(RunEvents::SectionStarted{"Up to date", 1, 5, 0, 2}, t0);
    // A section with changing 0 leaves out the "Section x of y" part.
    EXPECT_EQ(progress.text(t0), "0 B written");
    progress.add(RunEvents::SectionDone{"Up to date", false, false}, t0);
    progress.add(RunEvents::SectionStarted{"New", 2, 5, 1, 2}, t0);
    EXPECT_EQ(progress.text(t0), "Section 1 of 2, 0 B written");
    progress.add(RunEvents::SectionDone{"New", true, false}, t0);
    progress.add(RunEvents::SectionStarted{"Unticked", 3, 5, 0, 2}, t0);
    // A section that does not change keeps the previous changing number on the line.
    EXPECT_EQ(progress.text(t0), "Section 1 of 2, 0 B written");
    progress.add(RunEvents::SectionStarted{"Update", 4, 5, 2, 2}, t0);
    progress.add(RunEvents::SectionFailed{"Update", "a.txt: gone"}, t0);
    progress.add(RunEvents::SectionDone{"Update", true, true}, t0);
    EXPECT_EQ(progress.text(t0), "Section 2 of 2, 0 B written");
    progress.add(RunEvents::RunFinished{true, 0}, t0);
    // The failed count joins the line only after RunFinished; the SectionFailed above did not add
    // it.
    EXPECT_EQ(progress.text(t0), "Section 2 of 2, 0 B written, 1 failed");
    // New counts as installed and Update as failed: 1 of 2 installed.
    EXPECT_EQ(progress.outcome(), "1 of 2 sections installed, 1 failed, 0 B written");

    Followed nothing;
    // With changingCount 0 the line never reads "0 of 0", and the outcome says nothing needed
    // installing.
    nothing.add(RunEvents::SectionStarted{"Up to date", 1, 1, 0, 0}, t0);
    nothing.add(RunEvents::RunFinished{false, 0}, t0);
    EXPECT_EQ(nothing.text(t0), "0 B written");
    EXPECT_EQ(nothing.outcome(), "Nothing needed installing");
}

TEST(RunProgress, OneOverallFigureAndTheTimeLeft) {
    using RunEvents::Transfer;
    const RunProgress::Clock::time_point t0{};
    const auto at = [t0](int ms) { return t0 + milliseconds(ms); };
    struct Case {
        const char* what;
        std::optional<std::int64_t> bytes;
        int files;
        // After 1 MiB and one file of 4 in the first second, and 2 MiB and two files at 4 s.
        std::string first;
        std::string later;
    };
    // With 8 MiB planned, 1 MiB reads 12% (12.5 cut down) and 2 MiB reads 25%; the 1 MiB written
    // from 1000 to 4000 ms reads 1024 / 3 = 341 KB/s, and the 6 MiB left at that pace take about
    // 18 s, shown as 20.
    const std::vector<Case> cases = {
        {"the bytes known", 8 << 20, 4, "Section 1 of 1, 12% of 8.00 MB, 1.00 MB/s",
         "Section 1 of 1, 25% of 8.00 MB, 341 KB/s, about 20 s left"},
        {"the files known", std::nullopt, 4,
         "Section 1 of 1, file 1 of 4, 1.00 MB written, 1.00 MB/s",
         "Section 1 of 1, file 2 of 4, 2.00 MB written, 341 KB/s, about 5 s left"},
        {"nothing known", std::nullopt, 0, "Section 1 of 1, 1.00 MB written, 1.00 MB/s",
         "Section 1 of 1, 2.00 MB written, 341 KB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Followed progress;
        progress.plan(c.bytes, c.files);
        progress.add(RunEvents::SectionStarted{"A", 1, 1, 1, 1}, at(0));
        // FileChecked marks a file as started, moving the file count shown when files are planned.
        progress.add(RunEvents::FileChecked{"a", 0, 1 << 20, false}, at(0));
        progress.add(RunEvents::TransferDone{Transfer::sectionFile, "a", 1 << 20}, at(1000));
        EXPECT_EQ(progress.text(at(1000)), c.first);
        progress.add(RunEvents::FileChecked{"b", 0, 1 << 20, false}, at(4000));
        progress.add(RunEvents::TransferDone{Transfer::sectionFile, "b", 1 << 20}, at(4000));
        EXPECT_EQ(progress.text(at(4000)), c.later);
    }
    // More than the plan said: the figure waits below the whole.
    Followed over;
    over.plan(1000, 1);
    over.add(RunEvents::SectionStarted{"A", 1, 1, 1, 1}, at(0));
    over.add(RunEvents::TransferDone{Transfer::sectionFile, "a", 5000}, at(0));
    // 5000 bytes against a 1000-byte plan read 99%, never 100% or more, until the run ends.
    EXPECT_EQ(over.text(at(0)), "Section 1 of 1, 99% of 1000 B");
}

TEST(RunProgress, TimeLeftReadsRoughly) {
    // Under a minute, the time rounds up to a step of 5 s, with 5 s at least; past that, to whole
    // minutes (150 s reads 3 min); 3599 s reads 1 h and 4800 s reads 1 h 20 min.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "about 5 s left"},    {3, "about 5 s left"},           {41, "about 45 s left"},
        {59, "about 60 s left"},  {61, "about 1 min left"},        {150, "about 3 min left"},
        {3599, "about 1 h left"}, {4800, "about 1 h 20 min left"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(timeLeftText(std::chrono::seconds(seconds)), text) << seconds;
    }
}

}  // namespace
