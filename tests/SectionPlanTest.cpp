/*
 * Tests how a section's install plan is sized and described. The fixture selects the Game and
 * Music sections from a fixed list, writes installed-version records, and places files of chosen
 * sizes in the install folder. release builds a manifest whose lines give the sizes of files and
 * of the entries inside maps.zip. planSection turns a section and an optional manifest into a file
 * count, download and write sizes, a ceiling and a change. planText, totalOf, totalText and
 * spaceWarning then word and sum those plans. Sizes become unknown when there is no manifest or
 * when it leaves a file out.
 */
#include "engine/SectionPlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/EngineRun.h"
#include "support/ReleaseManifest.h"
#include "support/TestFiles.h"

namespace {

const std::string base = "http://127.0.0.1:9/files/";

// The release's own lines: every size is what the planning reads; the digests are not.
std::string listed(const std::string& kind, std::int64_t size, const std::string& name) {
    // Builds "kind size digest name". For example, listed("file", 20, "files/b.txt") gives "file
    // 20 " followed by 64 letters a, a space and files/b.txt.
    return kind + " " + std::to_string(size) + " " + std::string(64, 'a') + " " + name + "\n";
}

const std::string game = "NAME\nGame\nFOLDER\nData\nURL\n" + base +
                         "\na.txt\nb.txt\n../../outside.txt\nmaps.zip\n"
                         "NAME\nMusic\nFOLDER\nData\nSUBFOLDER\nSound\nURL\n" +
                         base +
                         "\nsound.bin\nVERSION\n2\nEND\n"
                         "VERSION\n1.1\nEND\n";

class SectionPlanTest : public testing::Test {
  protected:
    const Section::List& select() { return engine_.select(game); }
    void installed(const std::string& records) {
        // The records take effect on the next select, so EachRowSaysWhatWillHappen selects again
        // after each write.
        writeFile(engine_.working() + "installedversions.txt", crlf(records));
    }
    void inPlace(const std::string& relative, std::size_t size) {
        // Parent folders are created first. Only the byte count matters for planning, as the case
        // with a.txt at 99 bytes shows.
        const std::string path = inInstallDir(engine_.dir(), relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeFile(path, std::string(size, 'x'));
    }
    // maps.zip, 3000 bytes, holds maps/one.map at 1000 and maps/two.map at 2500. Any extra lines
    // are appended after sound.bin.
    ReleaseManifest release(const std::string& extra = {}) const {
        return {std::string(ReleaseManifest::header) + "\n" + listed("file", 100, "files/a.txt") +
                    listed("file", 20, "files/b.txt") + listed("file", 3000, "files/maps.zip") +
                    "folder maps/\n" + listed("entry", 1000, "maps/one.map") +
                    listed("entry", 2500, "maps/two.map") + listed("file", 7, "files/sound.bin") +
                    extra,
                "http://127.0.0.1:9/"};
    }

    EngineRun engine_;
};

TEST_F(SectionPlanTest, ASignedReleaseSizesWhatDiffersFromTheFilesInPlace) {
    const Section::List& sections = select();
    ASSERT_EQ(sections.size(), 2U);
    const ReleaseManifest manifest = release();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::size_t>> inPlace;
        std::int64_t download;
        std::int64_t write;
    };
    // Game: a.txt 100, b.txt 20, maps.zip 3000 holding 1000 + 2500; the line that leads
    // outside is refused, and the sub-section's file is its own.
    const std::vector<Case> cases = {
        {"nothing in place", {}, 100 + 20 + 3000, 100 + 20 + 1000 + 2500},
        {"b.txt in place, a.txt of another size",
         {{"Data/b.txt", 20}, {"Data/a.txt", 99}},
         100 + 3000,
         100 + 1000 + 2500},
        {"one entry in place", {{"Data/maps/one.map", 1000}}, 100 + 20 + 3000, 100 + 20 + 2500},
        {"everything in place",
         {{"Data/a.txt", 100},
          {"Data/b.txt", 20},
          {"Data/maps/one.map", 1000},
          {"Data/maps/two.map", 2500}},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Data folder is cleared for each case so files placed by an earlier case do not count
        // as in place.
        std::filesystem::remove_all(engine_.dir() + "Data");
        for (const auto& [relative, size] : c.inPlace) {
            inPlace(relative, size);
        }
        // Each call is planned against the same manifest; only the files in place change between
        // cases.
        const SectionPlan plan = planSection(*sections[0], &manifest);
        EXPECT_EQ(plan.files, 3);
        // maps.zip is still downloaded whole while any entry is missing, but write counts only the
        // missing entries. With one.map in place, download stays 3120 while write drops to 100 +
        // 20 + 2500.
        EXPECT_EQ(plan.download, c.download);
        EXPECT_EQ(plan.write, c.write);
        // What the run may write does not depend on what is in place.
        EXPECT_EQ(plan.ceiling, 100 + 20 + 1000 + 2500);
    }
    // Music counts only its own sound.bin, 7 bytes, and none of Game's files.
    const SectionPlan music = planSection(*sections[1], &manifest);
    EXPECT_EQ(music.files, 1);
    EXPECT_EQ(music.download, 7);
}

TEST_F(SectionPlanTest, SizesAreUnknownWithoutAReleaseOrWhenItLeavesAFileOut) {
    const Section::List& sections = select();
    // Without a manifest the files are still counted, but no size is known.
    const SectionPlan unsigned_ = planSection(*sections[0], nullptr);
    EXPECT_EQ(unsigned_.files, 3);
    EXPECT_EQ(unsigned_.download, std::nullopt);
    EXPECT_EQ(unsigned_.write, std::nullopt);

    const ReleaseManifest without(
        std::string(ReleaseManifest::header) + "\n" + listed("file", 100, "files/a.txt"),
        "http://127.0.0.1:9/");
    // The manifest names only a.txt, so both sizes are unknown and the ceiling sums only a.txt's
    // 100 bytes.
    const SectionPlan partly = planSection(*sections[0], &without);
    EXPECT_EQ(partly.download, std::nullopt);
    EXPECT_EQ(partly.write, std::nullopt);
    // The lines it leaves out write nothing.
    EXPECT_EQ(partly.ceiling, 100);
}

TEST_F(SectionPlanTest, EachRowSaysWhatWillHappen) {
    struct Case {
        const char* records;
        const char* game;
        const char* music;
    };
    const std::vector<Case> cases = {
        {"", "new, 3.05 KB", "new, 7 B"},
        {"NAME\nGame\nVERSION\n1.0\nNAME\nMusic\nVERSION\n2\n", "update 1.0 \u2192 1.1, 3.05 KB",
         "up to date"},
        {"NAME\nGame\nVERSION\n1.1\n", "up to date", "new, 7 B"},
    };
    const ReleaseManifest manifest = release();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        installed(c.records);
        const Section::List& sections = select();
        // The Game download is 100 + 20 + 3000 = 3120 bytes; 3120 / 1024 ≈ 3.047, which is shown
        // as "3.05 KB".
        EXPECT_EQ(planText(planSection(*sections[0], &manifest)), c.game);
        EXPECT_EQ(planText(planSection(*sections[1], &manifest)), c.music);
    }
    // Versions that the files do not tell, and nothing to fetch.
    SectionPlan plan;
    // The download is zero, so no size is shown, and the from-version is left empty.
    plan.change = SectionPlan::Change::update;
    plan.to = "2";
    plan.download = 0;
    EXPECT_EQ(planText(plan), "update to 2");
    plan.to.clear();
    EXPECT_EQ(planText(plan), "update");
}

TEST_F(SectionPlanTest, TheTotalCountsTheSectionsThatWillChange) {
    const Section::List& sections = select();
    const ReleaseManifest manifest = release();
    const std::vector<SectionPlan> plans = {planSection(*sections[0], &manifest),
                                            planSection(*sections[1], &manifest)};
    // Two sections and four files; download adds maps.zip whole, while write adds its two entries.
    PlanTotal total = totalOf(sections, plans);
    EXPECT_EQ(total.sections, 2);
    EXPECT_EQ(total.files, 4);
    EXPECT_EQ(total.download, 100 + 20 + 3000 + 7);
    EXPECT_EQ(total.write, 100 + 20 + 1000 + 2500 + 7);
    // Unticking the parent leaves its sub-section out too.
    sections[0]->setSelected(false);
    total = totalOf(sections, plans);
    EXPECT_EQ(total.sections, 0);
    EXPECT_EQ(total.download, 0);
    sections[0]->setSelected(true);
    // One plan without sizes makes the whole total's download unknown.
    EXPECT_EQ(totalOf(sections, {plans[0], planSection(*sections[1], nullptr)}).download,
              std::nullopt);
}

TEST(SectionPlanTexts, TheLineUnderTheTreeAndTheWarningBeforeNext) {
    // 2^20 bytes, so 3 * mib prints as "3.00 MB".
    constexpr std::int64_t mib = 1 << 20;
    struct Case {
        PlanTotal total;
        std::optional<std::int64_t> free;
        const char* line;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {{2, 5, 3 * mib, 10 * mib, 10 * mib},
         200 * mib,
         "Ticked: 2 sections to install, 3.00 MB to download, 10.0 MB on disk. Free on the "
         "install folder's disk: 200 MB.",
         ""},
        {{1, 1, 3 * mib, 150 * mib, 150 * mib},
         200 * mib,
         "Ticked: 1 section to install, 3.00 MB to download, 150 MB on disk. Free on the install "
         "folder's disk: 200 MB.",
         "Not enough free space: the ticked sections need 150 MB, and the install folder's disk "
         "has 200 MB free, of which the updater leaves 64.0 MB alone. Untick sections or make "
         "room first."},
        {{3, 9, std::nullopt, std::nullopt, std::nullopt},
         200 * mib,
         "Ticked: 3 sections to install; the sizes are known only as the files arrive. Free on "
         "the install folder's disk: 200 MB.",
         ""},
        {{0, 0, 0, 0, 0}, std::nullopt, "Nothing ticked needs installing.", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(totalText(c.total, c.free), c.line);
        // The second case warns because 200 MB free less the 64 MB left alone leaves 136 MB, under
        // the 150 MB needed. The first case needs only 10 MB. With free space unknown, no warning
        // is given.
        EXPECT_EQ(spaceWarning(c.total, c.free, 64 * mib), c.warning);
    }
}

}  // namespace
