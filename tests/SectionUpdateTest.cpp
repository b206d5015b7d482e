#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ArchiveUnpacker.h"
#include "engine/RunContext.h"
#include "engine/SectionChanges.h"
#include "engine/StatusLog.h"
#include "engine/TextArea.h"
#include "support/ByteSource.h"
#include "support/CapturedOutput.h"
#include "support/CodePage.h"
#include "support/DiskBudget.h"
#include "support/EngineRun.h"
#include "support/QvFileIO.h"
#include "support/ReplacingFile.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/ZipReader.h"

namespace {

/// An install directory, a server with the section's files, and a run of the engine over them.
class SectionUpdate : public testing::Test {
  protected:
    std::string base() const { return "http://" + server_.host() + "/files/"; }
    void publish(const std::string& name, std::string content) {
        server_.serve("/files/" + name, std::move(content));
    }
    void installed(const std::string& records) const { writeFile(record(), crlf(records)); }

    /// Lists the sections of a section file as the selection page does, then installs them on
    /// a worker thread as the install run does; the console holds that run's lines alone.
    Section::List install(const std::string& text, bool autoSelect = true) {
        Section::List sections = engine_.select(text, autoSelect);
        engine_.run().status().setText("");
        engine_.install();
        return sections;
    }

    std::string record() const { return dir_ + "Installer/installedversions.txt"; }
    std::string console() { return engine_.run().status().text(); }
    std::string notes() { return engine_.run().notes().text(); }
    std::string statusLog() const { return readFile(dir_ + "Installer/installer_status.log.txt"); }

    TestHttpServer server_;
    EngineRun engine_{"http://127.0.0.1:9/"};
    const std::string& root_ = engine_.root();
    const std::string& dir_ = engine_.dir();
};

TEST_F(SectionUpdate, AFirstInstallLineByLine) {
    publish("readme.txt", "read me\r\n");
    publish("maps.zip", makeZip({{"maps/", "", true},
                                 {"maps/arena.map", std::string(5000, 'a')},
                                 {"maps/desert.map", "desert", false, false}}));
    const auto sections = install(
        "NAME\nGame\nDESC\nThe game\nENDDESC\n"
        "FOLDER\nData\nURL\n" +
        base() +
        "\nreadme.txt\nmaps.zip\n"
        "VERSION\n1.0\nNOTE\nHave fun\nENDNOTE\nEND\n");
    ASSERT_EQ(sections.size(), 1U);
    EXPECT_FALSE(sections[0]->errored());
    const std::string data = inInstallDir(dir_, "Data/");
    const std::string maps = inInstallDir(dir_, "Data/maps/");
    EXPECT_EQ(console(),
              "Starting section: Game\n"
              "Checking: readme.txt\n"
              "Current File Size: 0\n"
              "New File Size: 9\n"
              "The File readme.txt is out of date.\n"
              "Downloaded: " +
                  data +
                  "readme.txt\t\t0.0087890625 KB\n"
                  "Checking: maps.zip\n"
                  "Checking: maps/\n"
                  "Checking: maps/arena.map\n"
                  "Current File Size: 0\n"
                  "New File Size: 5000\n"
                  "The File maps/arena.map is out of date.\n"
                  "Starting Download and Extraction of: " +
                  maps +
                  "arena.map\n"
                  "Downloaded And Extracted: " +
                  maps +
                  "arena.map\t\t4.8828125 KB\n"
                  "Checking: maps/desert.map\n"
                  "Current File Size: 0\n"
                  "New File Size: -1\n"
                  "The File maps/desert.map is out of date.\n"
                  "Starting Download and Extraction of: " +
                  maps +
                  "desert.map\n"
                  "Downloaded And Extracted: " +
                  maps +
                  "desert.map\t\t0.005859375 KB\n"
                  "Finished  with Zip File: maps.zip\n"
                  "Done with section: Game\n"
                  "Install Finished.\n");
    EXPECT_EQ(readFile(data + "readme.txt"), "read me\r\n");
    EXPECT_EQ(readFile(maps + "arena.map"), std::string(5000, 'a'));
    EXPECT_EQ(readFile(maps + "desert.map"), "desert");
    EXPECT_EQ(readFile(record()), "NAME\nGame\nVERSION\n1.0\r\n");
    EXPECT_EQ(notes(), "Post-Installation Notes for Game\nHave fun\n\n\n");
    // Saved after every line carried out, and once more at the end of the run.
    EXPECT_EQ(statusLog(), console() + "\r\n");

    // Again: everything is up to date, and nothing is written but the record.
    installed("NAME\nGame\nVERSION\n0.9\n");
    install(
        "NAME\nGame\nDESC\nThe game\nENDDESC\n"
        "FOLDER\nData\nURL\n" +
        base() + "\nreadme.txt\nmaps.zip\nVERSION\n1.0\nEND\n");
    const std::string again = console();
    EXPECT_NE(again.find("The File readme.txt is up to date.\n"), std::string::npos) << again;
    EXPECT_NE(again.find("The File maps/arena.map is up to date.\n"
                         "Getting the next entry in the Zip file. This may take a while.\n"
                         "Getting next entry, 100% Done.\n"),
              std::string::npos)
        << again;
    // Its size is not in the archive's header: never up to date.
    EXPECT_NE(again.find("The File maps/desert.map is out of date.\n"), std::string::npos);
}

TEST_F(SectionUpdate, SectionsThatAreNotApplied) {
    installed("NAME\nOld\nVERSION\n0.5\nNAME\nSame\nVERSION\n2\n");
    const auto sections = install(
        "NAME\nNew\n\nVERSION\n1\nEND\n"
        "NAME\nOld\n\nVERSION\n1\nEND\n"
        "NAME\nSame\n\nVERSION\n2\nEND\n",
        false);
    EXPECT_EQ(console(),
              "Starting section: New\nDone with section: New\n"
              "Starting section: Old\nDone with section: Old\n"
              "Starting section: Same\nDone with section: Same\n"
              "Install Finished.\n");
    // The up-to-date section came through the selection's record; the installed but unchecked
    // one stays on record with its old version.
    EXPECT_EQ(readFile(record()), "NAME\r\nSame\r\nVERSION\r\n2\r\nNAME\nOld\nVERSION\n0.5\r\n");
}

TEST_F(SectionUpdate, FoldersArchivesAndPlainFiles) {
    publish("a.ZIP", makeZip({{"one.txt", "1"}}));
    publish("b.Zip", makeZip({{"two.txt", "2"}}));
    publish("c.zap", "not an archive");
    publish("same.txt", "server");
    writeFile(dir_ + "same.txt", "local!");  // the length the server reports: not fetched
    install("NAME\nGame\nNOAUTO\nURL\n" + base() +
                "\nFOLDER\n\\\na.ZIP\nc.zap\nsame.txt\n"
                "FOLDER\nData\nSUBFOLDER\nMaps\nb.Zip\nVERSION\n1\nEND\n",
            true);
    // NOAUTO leaves the box unchecked: nothing happens until it is checked.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "one.txt"));
    const std::string text =
        "NAME\nGame\n\nURL\n" + base() +
        "\nFOLDER\n\\\na.ZIP\nc.zap\nsame.txt\nFOLDER\nData\nSUBFOLDER\nMaps\nb.Zip\n"
        "VERSION\n1\nEND\n";
    const auto sections = install(text);
    EXPECT_FALSE(sections[0]->errored());
    EXPECT_EQ(readFile(dir_ + "one.txt"), "1");
    EXPECT_EQ(readFile(dir_ + "c.zap"), "not an archive");
    EXPECT_EQ(readFile(dir_ + "same.txt"), "local!");
    EXPECT_EQ(readFile(dir_ + "Data/Maps/two.txt"), "2");
    EXPECT_NE(console().find("The File same.txt is up to date.\n"), std::string::npos);
}

TEST_F(SectionUpdate, WhatFailsLeavesTheOldFilesAsTheyWere) {
    // An archive cut off in the middle of its second entry, a settings file whose transfer
    // breaks, and a rename onto a backup that exists.
    // Bytes that do not compress, so that the cut falls inside the entry's data.
    std::mt19937 random(7);
    std::string music(200'000, '\0');
    for (char& byte : music) {
        byte = static_cast<char>(random());
    }
    const std::string archive = makeZip({{"first.txt", "new first"}, {"music.ogg", music}});
    server_.serveBroken("/files/data.zip", archive, archive.size() / 2);
    server_.serveBroken("/files/settings.ini", "new settings, long enough to be cut", 10);
    writeFile(dir_ + "music.ogg", "old music");
    writeFile(dir_ + "settings.ini", "old settings");
    writeFile(dir_ + "keep.ini", "kept");
    writeFile(dir_ + "keep_1.0.ini", "older backup");
    const auto text = [this](const std::string& url) {
        return "NAME\nPatch\n\nFOLDER\n\\\nURL\n" + url +
               "\ndata.zip\nRENAME\nkeep.ini\nkeep_1.0.ini\n"
               "RENAME\nsettings.ini\nsettings_1.0.ini\nsettings.ini\nVERSION\n1\nEND\n";
    };
    const CapturedStderr errors;
    const auto first = install(text(base()));
    EXPECT_TRUE(first[0]->errored());
    // Nothing of the section is applied: not the entry before the cut, nor the renames.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "first.txt"));
    EXPECT_EQ(readFile(dir_ + "music.ogg"), "old music") << "the cut entry";
    EXPECT_EQ(readFile(dir_ + "keep.ini"), "kept");
    EXPECT_EQ(readFile(dir_ + "keep_1.0.ini"), "older backup");
    EXPECT_EQ(readFile(dir_ + "settings.ini"), "old settings");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "settings_1.0.ini"));
    for (const auto& file : std::filesystem::directory_iterator(dir_)) {
        EXPECT_FALSE(ReplacingFile::isPartialName(file.path().filename().string())) << file.path();
    }

    // The next run applies it all; the rename onto the backup that exists fails, and the backup
    // survives.
    publish("fixed/data.zip", archive);
    publish("fixed/settings.ini", "new settings");
    install(text(base() + "fixed/"));
    EXPECT_TRUE(readFile(dir_ + "music.ogg") == music);
    EXPECT_EQ(readFile(dir_ + "first.txt"), "new first");
    EXPECT_EQ(readFile(dir_ + "settings.ini"), "new settings");
    EXPECT_EQ(readFile(dir_ + "settings_1.0.ini"), "old settings");
    EXPECT_EQ(readFile(dir_ + "keep.ini"), "kept");
    EXPECT_EQ(readFile(dir_ + "keep_1.0.ini"), "older backup");
}

TEST_F(SectionUpdate, FailuresBeforeAndAfterTheVersion) {
    // The second entry's folder neither exists nor comes in the archive.
    publish("broken.zip", makeZip({{"first.txt", "1"}, {"missing/x.txt", "x"}, {"last.txt", "3"}}));
    const CapturedStderr errors;
    const auto sections = install("NAME\nBefore\n\nFOLDER\n\\\nURL\n" + base() +
                                  "\nbroken.zip\nVERSION\n1\nEND\n"
                                  "NAME\nAfter\n\nFOLDER\n\\\nURL\n" +
                                  base() + "\nVERSION\n2\nmissing.txt\nEND\n");
    EXPECT_TRUE(sections[0]->errored());
    EXPECT_TRUE(sections[1]->errored());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "first.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "last.txt"));
    const std::string text = console();
    EXPECT_NE(text.find("Checking: missing/x.txt\n"), std::string::npos);
    EXPECT_EQ(text.find("Checking: last.txt"), std::string::npos);
    EXPECT_NE(text.find("Finished  with Zip File: broken.zip\nDone with section: Before\n"),
              std::string::npos)
        << text;
    // Nothing of either was applied, so neither is on record, wherever its failure came; only
    // the one that failed before its version line says so in a note.
    EXPECT_EQ(readFile(record()), "");
    EXPECT_EQ(notes(),
              "Post-Installation Notes for Before\n"
              "IMPORTANT NOTE: There was an error while installing this section. You may need to "
              "run the Installer again in order to ensure that this section works correctly.\n"
              "\n\n");
    const std::string log = errors.text();
    EXPECT_NE(log.find(inInstallDir("", "missing/x.txt")), std::string::npos) << log;
    EXPECT_NE(log.find("404"), std::string::npos) << log;
}

TEST_F(SectionUpdate, OnlyStoredAndDeflatedEntriesAreUnpacked) {
    // Two entries that zip tools write, then one whose decoder would take what it asks for.
    publish("fine.zip", makeZip({{"fine.txt", "fine"}}));
    publish("lzma.zip", makeLzmaZip("big.bin", std::size_t{1} << 20, 0xF0000000U));
    const CapturedStderr errors;
    const auto sections = install("NAME\nGame\n\nFOLDER\n\\\nURL\n" + base() +
                                  "\nfine.zip\nlzma.zip\nVERSION\n1\nEND\n");
    EXPECT_TRUE(sections[0]->errored());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "fine.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "big.bin"));
    EXPECT_NE(console().find("Checking: lzma.zip\nFinished  with Zip File: lzma.zip\n"),
              std::string::npos)
        << console();
    EXPECT_NE(errors.text().find("the entry big.bin is compressed with the method (lzma); only "
                                 "stored and deflated entries are unpacked"),
              std::string::npos)
        << errors.text();
    EXPECT_EQ(readFile(record()), "");
}

TEST_F(SectionUpdate, NotesOfARunAndVersionRecordsThatCannotBeKept) {
    // The notes of the sections before took nearly all that a run keeps.
    const std::string earlier((std::size_t{4} << 20) - 100, 'n');
    engine_.run().notes().setText(earlier);
    const std::string longLine(200, 'x');
    const CapturedStderr errors;
    install("NAME\nGame\n\nNOTE\nfirst\n" + longLine + "\nlast\nENDNOTE\nVERSION\n1\nEND\n");
    EXPECT_EQ(notes(), earlier + "Post-Installation Notes for Game\nfirst\nlast\n\n\n");
    EXPECT_NE(errors.text().find("game.txt: a note of Game and the notes of the run before it are "
                                 "longer than the program keeps"),
              std::string::npos)
        << errors.text();

    // A record that cannot be written is said in the error log, never lost without a word.
    const Section::List sections = engine_.select("NAME\nGame\n\nVERSION\n2\nEND\n");
    engine_.run().versions(
        std::make_shared<QvFileIO>(dir_ + "missing/installedversions.txt", true));
    sections[0]->update(engine_.run());
    EXPECT_FALSE(sections[0]->errored());
    EXPECT_NE(errors.text().find("Version record: the version 2 of Game could not be written to " +
                                 dir_ + "missing/installedversions.txt"),
              std::string::npos)
        << errors.text();
}

TEST_F(SectionUpdate, NothingOutsideTheInstallDirectory) {
    writeFile(root_ + "victim.txt", "keep");
    struct Case {
        std::string name;
        std::string body;
        std::vector<ZipEntry> archive;
    };
    const std::vector<Case> cases = {
        {"entry climbing out",
         "evil.zip\n",
         {{"ok.txt", "ok"}, {"../evil.txt", "x"}, {"z.txt", "z"}}},
        {"entry climbing out through a folder", "evil.zip\n", {{"a/../../evil.txt", "x"}}},
        {"absolute entry", "evil.zip\n", {{"/tmp/vsth-evil.txt", "x"}}},
        {"entry with a drive letter", "evil.zip\n", {{"C:\\evil.txt", "x"}}},
        {"entry with backslashes", "evil.zip\n", {{"..\\evil.txt", "x"}}},
        {"folder climbing out", "FOLDER\n..\nevil.txt\n", {}},
        {"subfolder climbing out", "SUBFOLDER\n..\\..\nevil.txt\n", {}},
        {"file line climbing out", "../evil.txt\n", {}},
        {"delete outside", "DELETE\n../victim.txt\n", {}},
        {"rename outside", "RENAME\n../victim.txt\nmine.txt\n", {}},
    };
    publish("evil.txt", "x");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = "case" + std::to_string(++number) + ".zip";
        publish(archive, makeZip(c.archive));
        std::string body = c.body;
        if (const std::size_t at = body.find("evil.zip"); at != std::string::npos) {
            body.replace(at, 8, archive);
        }
        const CapturedStderr errors;
        const auto sections =
            install("NAME\nS\n\nURL\n" + base() + "\nFOLDER\n\\\n" + body + "VERSION\n1\nEND\n");
        EXPECT_TRUE(sections[0]->errored());
        EXPECT_FALSE(std::filesystem::exists(root_ + "evil.txt"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/vsth-evil.txt"));
        EXPECT_EQ(readFile(root_ + "victim.txt"), "keep");
        EXPECT_FALSE(std::filesystem::exists(dir_ + "mine.txt"));
        EXPECT_NE(errors.text().find("outside the install directory"), std::string::npos)
            << errors.text();
        EXPECT_EQ(readFile(record()), "");  // failed before its version: not recorded
    }
    // Nothing of a section with a refused line is installed.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "ok.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "z.txt"));
}

TEST(StatusLog, HoldsTheConsoleTextAndRewritesOnlyFromItsLastLine) {
    const EngineRun engine;
    const std::string path = engine.dir() + "status.log";
    TextArea console;
    StatusLog log(path);
    const auto check = [&] {
        log.save(console);
        EXPECT_EQ(readFile(path), toCodePage(console.text()) + "\r\n");
    };
    console.append("Starting section: Caf\xC3\xA9\n");
    check();
    console.append("Downloading: a\t 10% Done");
    check();
    console.replaceLastLine("Downloaded: a\t\t1.0 KB\n");
    check();
    // A mark in the first line survives the next save: that part is not written again.
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.put('#');
    }
    console.append("Done with section: x\n");
    log.save(console);
    EXPECT_EQ(readFile(path).front(), '#');
    // A console replaced as a whole is written as a whole.
    console.setText("new\n");
    check();
}

}  // namespace

// An entry whose recorded CRC-32 does not match its bytes is refused, whether it is read into a
// buffer or where it lies, unless the caller checks the bytes itself (against the SHA-256 that a
// signed release lists).
TEST(ZipChecksums, AWrongCrcIsRefusedUnlessTheCallerChecksTheBytes) {
    const std::string zip = makeStoredZip({{"a.txt", "the bytes"}}, false, /*wrongCrc=*/true);
    for (const auto checksums :
         {ZipReader::Checksums::checked, ZipReader::Checksums::leftToTheCaller}) {
        for (const bool inPlace : {false, true}) {
            FollowedSource source(nullptr, zip);
            ZipReader reader(source, checksums);
            ASSERT_TRUE(reader.next().has_value());
            const auto readAll = [&] {
                std::string read;
                if (inPlace) {
                    const char* data = nullptr;
                    while (const std::size_t count = reader.readBlock(data)) {
                        read.append(data, count);
                    }
                    return read;
                }
                // Small: the entry takes several reads.
                std::array<char, 4> block{};
                while (const std::size_t count = reader.read(block.data(), block.size())) {
                    read.append(block.data(), count);
                }
                return read;
            };
            if (checksums == ZipReader::Checksums::checked) {
                EXPECT_THROW(readAll(), ArchiveError) << "in place: " << inPlace;
            } else {
                EXPECT_EQ(readAll(), "the bytes") << "in place: " << inPlace;
            }
        }
    }
}

// A small archive can inflate without end: whatever it declares, an entry may not take the
// disk below its reserve, and the old file stays.
TEST_F(SectionUpdate, AnEntryThatWouldFillTheDiskFailsAndLeavesTheOldFile) {
    const std::string bomb = makeZip({{"big.bin", std::string(std::size_t{48} << 20, '\0'), false,
                                       /*sizeInHeader=*/false}});
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    writeFile(dir_ + "big.bin", "old");
    // A reserve of more than the disk has free, by far more than the other programs of a busy
    // machine free meanwhile: the entry's first bytes already go below it.
    const auto available = static_cast<std::int64_t>(std::filesystem::space(dir_).available);
    SectionChanges changes(engine_.run(), "Bomb");
    const ArchiveUnpacker unpacker(engine_.run(), changes, "", "Bomb",
                                   available + (std::int64_t{1} << 30));
    FollowedSource source(nullptr, bomb);
    ZipReader zip(source);
    EXPECT_THROW(unpacker.unpack(zip), DiskLimitError);
    EXPECT_EQ(readFile(dir_ + "big.bin"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".vsth-partial")) << entry.path();
    }
}
