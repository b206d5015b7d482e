/*
 * Tests that a section's changes land together or not at all. Downloads, renames and deletes in
 * one section are staged so that its later lines see the earlier ones, and nothing is applied when
 * a transfer fails or the disk reserve would be crossed. A commit that cannot finish leaves a
 * journal: CommitJournal::pending reports it, further sections are refused, and recover on a later
 * start finishes or discards it. Observers on the run force these failures once a transfer is
 * done. Each test checks the files, installedversions.txt and that no partial files are left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/CommitJournal.h"
#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/EngineRun.h"
#include "support/ReplacingFile.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

// Reads a demo section file from DEMO_SECTIONS and puts base in place of each @BASE@ marker; 6 is
// the marker's length.
std::string demoSection(const std::string& name, const std::string& base) {
    std::string text = readFile(std::string(DEMO_SECTIONS) + name);
    for (std::size_t at = text.find("@BASE@"); at != std::string::npos;
         at = text.find("@BASE@", at)) {
        text.replace(at, 6, base);
    }
    return text;
}

// The temporary files anywhere under `dir`.
std::vector<std::string> temporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // A partial file is recognised by its name alone, so leftovers are found at any depth.
        if (ReplacingFile::isPartialName(entry.path().filename().string())) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// In the first run no server answers, so the section errors. Every file, the version record and
// the absence of partial files must then be exactly as before.
TEST(SectionCommit, TheDemoPatchWithItsServerStoppedAfterTheRenameChangesNothing) {
    EngineRun engine;
    const std::string& dir = engine.dir();
    const std::string settings = "[Video]\r\nWidth=1280\r\nHeight=720\r\n[Start]\r\nIntro=yes\r\n";
    writeFile(dir + "settings.ini", settings);
    writeFile(dir + "changes_1.0.txt", "what 1.0 changed");
    const CapturedStderr errors;

    // Nothing answers any more when the file lines come.
    engine.install(demoSection("patches.txt", "http://" + refusingHost() + "/"));
    ASSERT_TRUE(engine.run().sections().front()->errored());
    EXPECT_EQ(readFile(dir + "settings.ini"), settings);
    EXPECT_EQ(readFile(dir + "changes_1.0.txt"), "what 1.0 changed");
    EXPECT_FALSE(std::filesystem::exists(dir + "settings_1.0.ini"));
    // The version record stays empty because no record of this section was written.
    EXPECT_EQ(readFile(engine.working() + "installedversions.txt"), "");
    EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});

    // With the server back, the patch lands whole.
    TestHttpServer server;
    const std::string newSettings =
        "[Video]\r\nWidth=1920\r\nHeight=1080\r\n[Start]\r\nIntro=no\r\n";
    server.serve("/files/patch101/settings.ini", newSettings);
    server.serve("/files/patch101/changes_1.01.txt", "what 1.01 changes");
    engine.install(demoSection("patches.txt", "http://" + server.host() + "/"));
    EXPECT_FALSE(engine.run().sections().front()->errored());
    EXPECT_EQ(readFile(dir + "settings.ini"), newSettings);
    // The patch keeps the old settings as settings_1.0.ini and deletes changes_1.0.txt, which
    // shows that its renames and deletes ran only in the second run.
    EXPECT_EQ(readFile(dir + "settings_1.0.ini"), settings);
    EXPECT_FALSE(std::filesystem::exists(dir + "changes_1.0.txt"));
    EXPECT_EQ(readFile(dir + "changes_1.01.txt"), "what 1.01 changes");
    // Lines within the record are joined with LF, and the record ends with CRLF.
    EXPECT_EQ(readFile(engine.working() + "installedversions.txt"),
              "NAME\nPatch 1.01\nVERSION\n1.01\r\n");
    EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
}

TEST(SectionCommit, LaterLinesSeeTheSectionsOwnChanges) {
    TestHttpServer server;
    server.serve("/files/moved.txt", "abcde");
    server.serve("/files/gone.txt", "new");
    server.serve("/files/v1/twice.txt", "1111");
    server.serve("/files/v2/twice.txt", "2222");
    server.serve("/files/a.txt", "aaa");
    server.serve("/files/a.zip", makeZip({{"a.txt", "bbb"}}));
    server.serve("/files/taken.txt", "taken");
    EngineRun engine;
    const std::string& dir = engine.dir();
    writeFile(dir + "old.txt", "12345");
    writeFile(dir + "gone.txt", "xyz");
    writeFile(dir + "stays.txt", "stays");
    const std::string base = "http://" + server.host() + "/files/";
    // Each later line meets a file an earlier line changed: a rename then a download of its new
    // name, a delete then a download, two downloads of twice.txt, a.txt then an archive holding
    // a.txt, and a rename onto the freshly written taken.txt.
    engine.install("NAME\nS\nFOLDER\n\\\nURL\n" + base +
                   "\nRENAME\nold.txt\nmoved.txt\nmoved.txt\n"
                   "DELETE\ngone.txt\ngone.txt\n"
                   "URL\n" +
                   base + "v1/\ntwice.txt\nURL\n" + base + "v2/\ntwice.txt\n" + "URL\n" + base +
                   "\na.txt\na.zip\n"
                   "taken.txt\nRENAME\nstays.txt\ntaken.txt\n"
                   "VERSION\n1\nEND\n");
    ASSERT_FALSE(engine.run().sections().front()->errored());
    const std::string console = engine.run().status().text();
    // Sizes are compared against the section's staged state. moved.txt holds "12345" after the
    // rename, 5 bytes like the served file, so it stays. gone.txt reads as 0 bytes after the
    // delete and is fetched. twice.txt is 4 bytes after v1, so v2's "2222" is skipped. The
    // archive's 3-byte a.txt matches "aaa", so it moves on.
    for (const std::string& seen : {
             // Renamed earlier: found under its new name, with its length.
             std::string("Checking: moved.txt\nCurrent File Size: 5\nNew File Size: 5\n"
                         "The File moved.txt is up to date.\n"),
             // Deleted earlier: missing.
             std::string("Checking: gone.txt\nCurrent File Size: 0\nNew File Size: 3\n"
                         "The File gone.txt is out of date.\n"),
             // Written earlier: there, with its new length.
             std::string("Checking: twice.txt\nCurrent File Size: 4\nNew File Size: 4\n"
                         "The File twice.txt is up to date.\n"),
             std::string("Checking: a.txt\nCurrent File Size: 3\nNew File Size: 3\n"
                         "The File a.txt is up to date.\nGetting the next entry"),
         }) {
        EXPECT_NE(console.find(seen), std::string::npos) << seen << "\n" << console;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "old.txt"));
    EXPECT_EQ(readFile(dir + "moved.txt"), "12345");
    EXPECT_EQ(readFile(dir + "gone.txt"), "new");
    EXPECT_EQ(readFile(dir + "twice.txt"), "1111");
    EXPECT_EQ(readFile(dir + "a.txt"), "aaa");
    // A rename onto a file that an earlier line wrote does not happen.
    EXPECT_EQ(readFile(dir + "taken.txt"), "taken");
    EXPECT_EQ(readFile(dir + "stays.txt"), "stays");
    EXPECT_EQ(readFile(engine.working() + "installedversions.txt"), "NAME\nS\nVERSION\n1\r\n");
    EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{});
}

// Takes the disk's reserve beyond what the volume has once the section's file has arrived.
class DiskFillsUp : public RunObserver {
  public:
    explicit DiskFillsUp(RunContext& run) : run_(run) {}
    // Once any transfer is done, the reserve jumps to 2^60 bytes, more than any volume holds.
    void notify(const RunEvent& event) override {
        if (std::holds_alternative<RunEvents::TransferDone>(event)) {
            run_.diskReserve(std::int64_t{1} << 60);
        }
    }

  private:
    RunContext& run_;
};

// The rename of keep.txt and the download of new.txt share one section. Because the reserve check
// fails only after the transfer, neither change may be applied and the record keeps version 0.
TEST(SectionCommit, ChangesThatWouldLeaveTheDiskUnderItsReserveAreNotApplied) {
    TestHttpServer server;
    server.serve("/files/new.txt", "new content");
    EngineRun engine;
    const std::string& dir = engine.dir();
    writeFile(dir + "new.txt", "old");
    writeFile(dir + "keep.txt", "keep");
    writeFile(engine.working() + "installedversions.txt", "NAME\r\nS\r\nVERSION\r\n0\r\n");
    DiskFillsUp observer(engine.run());
    engine.run().setObserver(&observer);
    const CapturedStderr errors;
    const RunOutcome outcome =
        engine.install("NAME\nS\nFOLDER\n\\\nURL\nhttp://" + server.host() +
                       "/files/\nRENAME\nkeep.txt\nkept.txt\nnew.txt\nVERSION\n1\nEND\n");
    // Only section S exists, so exactly one failure is expected.
    ASSERT_EQ(outcome.failed.size(), 1U);
    EXPECT_NE(outcome.failed[0]->failure().find("the disk is full"), std::string::npos)
        << outcome.failed[0]->failure();
    EXPECT_NE(errors.text().find("section S: nothing of it was applied: the disk is full"),
              std::string::npos)
        << errors.text();
    EXPECT_EQ(readFile(dir + "new.txt"), "old");
    EXPECT_EQ(readFile(dir + "keep.txt"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir + "kept.txt"));
    // The record written with CRLF separators reads back joined with LF, still at version 0.
    EXPECT_EQ(readFile(engine.working() + "installedversions.txt"), "NAME\nS\nVERSION\n0\r\n");
}

// Puts a folder where a section's new file is to go, once the file has arrived: the commit
// cannot rename the file over it.
class FolderInTheWay : public RunObserver {
  public:
    explicit FolderInTheWay(std::string target) : target_(std::move(target)) {}
    void notify(const RunEvent& event) override {
        const auto* done = std::get_if<RunEvents::TransferDone>(&event);
        // Acts only when the target file's transfer finishes. It creates a folder with content at
        // that path, so the commit's rename onto it fails.
        if (done != nullptr && done->file == target_) {
            std::filesystem::create_directories(target_ + "/in the way");
        }
    }

  private:
    std::string target_;
};

// Section A's commit stops halfway and leaves a journal. Section B is then refused rather than
// committed over it. A first recover fails while the folder remains, and a second succeeds once it
// is removed and writes A's record.
TEST(SectionCommit, ACommitThatCannotFinishIsFinishedByTheNextStart) {
    TestHttpServer server;
    server.serve("/files/new.txt", "new");
    server.serve("/files/b.txt", "b");
    EngineRun engine;
    const std::string& dir = engine.dir();
    // Gives the journal and version-record paths used to inspect and recover.
    const InstallLayout layout(dir);
    FolderInTheWay observer(dir + "new.txt");
    engine.run().setObserver(&observer);
    const std::string base = "http://" + server.host() + "/files/";
    const CapturedStderr errors;
    const RunOutcome outcome = engine.install("NAME\nA\nFOLDER\n\\\nURL\n" + base +
                                              "\nnew.txt\nVERSION\n1\nEND\n"
                                              "NAME\nB\nFOLDER\n\\\nURL\n" +
                                              base + "\nb.txt\nVERSION\n1\nEND\n");
    ASSERT_EQ(outcome.failed.size(), 2U);
    EXPECT_NE(outcome.failed[0]->failure().find("not all its changes are in place"),
              std::string::npos)
        << outcome.failed[0]->failure();
    // Nothing more is committed while a commit is unfinished.
    EXPECT_NE(outcome.failed[1]->failure().find("an earlier section are not all in place"),
              std::string::npos)
        << outcome.failed[1]->failure();
    EXPECT_FALSE(std::filesystem::exists(dir + "b.txt"));
    EXPECT_TRUE(CommitJournal::pending(layout));
    EXPECT_EQ(readFile(layout.installedVersions()), "");

    // The obstacle stays: the next start tries, and leaves the journal for the one after.
    EXPECT_FALSE(CommitJournal::recover(layout));
    EXPECT_TRUE(CommitJournal::pending(layout));
    std::filesystem::remove_all(dir + "new.txt");
    EXPECT_TRUE(CommitJournal::recover(layout));
    EXPECT_EQ(readFile(dir + "new.txt"), "new");
    EXPECT_EQ(readFile(layout.installedVersions()), "NAME\nA\nVERSION\n1\r\n");
    EXPECT_FALSE(CommitJournal::pending(layout));
}

// Each case sets the disk to a point within a commit and checks that one recover call finishes it
// or throws the journal away.
TEST(CommitJournal, TheNextStartFinishesWhatACommitLeft) {
    struct Case {
        const char* name;
        // What the commit had done already, and the journal it left.
        bool newFileInPlace;
        bool oldFileRemoved;
        std::string journal;
        // What the next start leaves.
        std::string file;
        bool removedFileThere;
        std::string said;  // in the error log
    };
    // Staged files carry a leading dot and the partial suffix beside their target.
    const std::string staged = ".a.txt.vsth-partial";
    const std::string records = "Installer/.installedversions.txt.vsth-moved";
    const std::string record = "NAME\nS\nVERSION\n1\r\n";
    // The journal has a header, the section, a "put" of a 3-byte staged a.txt, a "remove" of
    // b.txt, a "put" of the staged record, and "end".
    const std::string whole = "vsth-commit 1\nsection\tS\nput\t3\t" + staged +
                              "\ta.txt\nremove\tb.txt\nput\t" + std::to_string(record.size()) +
                              "\t" + records + "\tInstaller/installedversions.txt\nend\n";
    // Sizes that differ (3 on disk against 4 listed), a cut journal (the last 4 characters,
    // "end\n", dropped) or a path that escapes all leave a.txt "old" and b.txt in place.
    const std::vector<Case> cases = {
        {"nothing was done", false, false, whole, "new", false,
         "finished the changes of section S"},
        {"the new file was put in place", true, false, whole, "new", false, "finished"},
        {"all was done but the journal's removal", true, true, whole, "new", false, "finished"},
        {"a waiting file of another size", false, false,
         "vsth-commit 1\nsection\tS\nput\t4\t" + staged + "\ta.txt\nend\n", "old", true,
         "has 3 bytes instead of 4; it is not put in place"},
        {"a journal cut short", false, false, whole.substr(0, whole.size() - 4), "old", true,
         "cannot be read"},
        {"a path outside the install directory", false, false,
         "vsth-commit 1\nsection\tS\nremove\t../b.txt\nend\n", "old", true, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineRun engine;
        const std::string& dir = engine.dir();
        const InstallLayout layout(dir);
        // a.txt is "new" when the commit had already moved the staged file, and otherwise "old"
        // with the staged copy beside it.
        writeFile(dir + "a.txt", c.newFileInPlace ? "new" : "old");
        if (!c.newFileInPlace) {
            writeFile(dir + staged, "new");
        }
        if (!c.oldFileRemoved) {
            writeFile(dir + "b.txt", "b");
        }
        writeFile(dir + records, record);
        writeFile(layout.commitJournal(), c.journal);
        // A partial journal never replaced the real one, and recover must remove it as well.
        writeFile(ReplacingFile::partialPath(layout.commitJournal()), "a journal never in force");
        const CapturedStderr errors;
        // recover reports true even when it discards the journal, as long as nothing is left
        // pending.
        EXPECT_TRUE(CommitJournal::recover(layout));
        EXPECT_EQ(readFile(dir + "a.txt"), c.file);
        EXPECT_EQ(std::filesystem::exists(dir + "b.txt"), c.removedFileThere);
        EXPECT_FALSE(std::filesystem::exists(layout.commitJournal()));
        EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(layout.commitJournal())));
        EXPECT_NE(errors.text().find(c.said), std::string::npos) << errors.text();
        // Only a finished commit writes the record and consumes the staged file.
        if (c.file == "new") {
            EXPECT_EQ(readFile(layout.installedVersions()), record);
            EXPECT_FALSE(std::filesystem::exists(dir + staged));
        }
    }
}

}  // namespace
