// The studio's tool, run as the studio runs it: the manifest of a small tree holds what the
// files and archive entries hold, reads back in the updater and verifies with minisign once
// signed; and the check of a tree reports each mistake of a section file with its line.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/MinisignKey.h"
#include "support/MinisignKeyPair.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseVerifier.h"
#include "support/Sha256Stream.h"
#include "support/TestFiles.h"

namespace {

const std::string base = "http://127.0.0.1:9/qzr/downloads_public/updater/";

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun publish(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess program;
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(PUBLISH_PATH, list);
    if (!program.waitForFinished(120'000)) {
        return {};
    }
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAll().toStdString()};
}

/// Packs a zip archive with libarchive: each entry a name and its data, a name ending in "/"
/// a folder.
void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::unique_ptr<archive, int (*)(archive*)> zip(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(zip.get());
    ASSERT_EQ(archive_write_open_filename(zip.get(), path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                             archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        const bool folder = name.ends_with('/');
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
        ASSERT_EQ(archive_write_header(zip.get(), entry.get()), ARCHIVE_OK);
        archive_write_data(zip.get(), data.data(), data.size());
    }
    ASSERT_EQ(archive_write_close(zip.get()), ARCHIVE_OK);
}

std::string sha256(const std::string& bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return hexDigest(stream.digest());
}

class PublishTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"sections", "files/sub dir"}) {
            std::filesystem::create_directories(path(folder));
        }
        writeFile(path("version.txt"), "Vsth Demo Updater Fixed\r\n");
        writeFile(path("filenames.txt"), base + "sections/s.txt\r\n");
        writeFile(path("endnote.txt"), "Thanks\r\n");
        for (const char* banner : {"top.png", "left.png", "right.png"}) {
            writeFile(path(banner), "png");
        }
        writeFile(path("files/a.txt"), "alpha\r\n");
        writeFile(path("files/100%.txt"), "complete");
        writeFile(path("files/sub dir/b c.txt"), std::string(300000, 'b'));
        writeZip(path("files/maps.zip"), {{"Maps/", ""},
                                          {"Maps/harbour.map", std::string(70000, 'h')},
                                          {"Maps/\xC3\xA9t\xC3\xA9 map.map", "summer"}});
        writeZip(path("files/EVIL.ZIP"), {{"../../outside.txt", "x"}});
        writeZip(path("files/loose.zip"), {{"Loose/file.txt", "no folder entry"}});
        writeFile(path("files/broken.zip"), "PK\x03\x04 this is no archive");
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    ToolRun check() const { return publish({"check", root_, base}); }

    const QTemporaryDir dir_;
    const std::string root_ = dir_.path().toStdString() + "/updater";
};

TEST_F(PublishTest, TheManifestListsEveryFileAndEntryAndVerifiesOnceSigned) {
    std::filesystem::remove(path("files/broken.zip"));
    // An old manifest and signature are not listed in the new one.
    writeFile(path("release.manifest"), "old");
    writeFile(path("release.manifest.minisig"), "old");
    const ToolRun run = publish({"manifest", root_});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("minisign -S -m"), std::string::npos) << run.output;

    const std::string text = readFile(path("release.manifest"));
    EXPECT_TRUE(text.starts_with("vsth-release-manifest 1\n")) << text;
    const ReleaseManifest manifest(text, base);
    std::vector<std::string> listed;
    for (const auto& [name, file] : manifest.files()) {
        listed.push_back(name);
        const std::string bytes = readFile(path(name));
        EXPECT_EQ(file.size, static_cast<std::int64_t>(bytes.size())) << name;
        EXPECT_EQ(hexDigest(file.digest), sha256(bytes)) << name;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"endnote.txt", "filenames.txt", "files/100%.txt",
                                                "files/EVIL.ZIP", "files/a.txt", "files/loose.zip",
                                                "files/maps.zip", "files/sub dir/b c.txt",
                                                "left.png", "right.png", "top.png", "version.txt"}))
        << text;

    const auto* maps = manifest.file(base + "files/maps.zip");
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->entries.size(), 3U);
    ASSERT_NE(maps->entry("Maps/"), nullptr);
    EXPECT_TRUE(maps->entry("Maps/")->folder);
    const auto* harbour = maps->entry("Maps/harbour.map");
    ASSERT_NE(harbour, nullptr);
    EXPECT_EQ(harbour->size, 70000);
    EXPECT_EQ(hexDigest(harbour->digest), sha256(std::string(70000, 'h')));
    const auto* summer = maps->entry("Maps/\xC3\xA9t\xC3\xA9 map.map");
    ASSERT_NE(summer, nullptr);
    EXPECT_EQ(hexDigest(summer->digest), sha256("summer"));
    // Names are listed verbatim; keeping them inside the install directory is the updater's.
    EXPECT_NE(manifest.entry(base + "files/EVIL.ZIP", "../../outside.txt"), nullptr);

    // Signed as the studio signs it, the manifest passes minisign and the updater's check.
    const MinisignKeyPair keys(dir_.path().toStdString() + "/keys");
    const std::string signature = keys.sign(path("release.manifest"));
    std::string said;
    EXPECT_EQ(
        runMinisign({"-V", "-p", keys.publicKeyPath(), "-m", path("release.manifest")}, &said), 0)
        << said;
    const VerifiedRelease release =
        ReleaseVerifier(MinisignKey::parse(keys.publicKey())).verify(text, signature, 0, base);
    EXPECT_EQ(release.manifest.files().size(), listed.size());
}

TEST_F(PublishTest, NoManifestIsWrittenWhenAnArchiveCannotBeRead) {
    const ToolRun run = publish({"manifest", root_});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("files/broken.zip is not a readable zip archive"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(path("release.manifest")));

    EXPECT_EQ(publish({}).status, 2);
    EXPECT_EQ(publish({"sign", root_}).status, 2);
}

// A section file that is right, and mistakes that are each reported with their line.
TEST_F(PublishTest, CheckReportsEachMistakeWithItsLine) {
    const std::string head = "NAME\nGame\nDESC\nThe game.\nENDDESC\n";
    const std::string good =
        head + "FOLDER\n\\\nURL\n" + base + "files/\na.txt\nsub dir/b c.txt\n" +
        "maps.zip\nVERSION\n1.0\nNAME\nMusic\nDESC\nx\nENDDESC\nFOLDER\n" +
        "Data\nSUBFOLDER\nSound\nURL\n" + base + "files/\na.txt\nVERSION\n" + "1\nEND\nEND\n";
    writeFile(path("sections/s.txt"), crlf(good));
    const ToolRun clean = check();
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_NE(clean.output.find("0 error(s), 0 warning(s)"), std::string::npos) << clean.output;

    const std::string folder = "FOLDER\n\\\nURL\n" + base + "files/\n";
    struct Case {
        std::string text;
        std::string report;  // "LINE: error: " and the start of the message
    };
    const std::vector<Case> cases = {
        {head + folder + "VERSOIN\n1.0\nEND\n", "10: error: \"VERSOIN\" is not a keyword"},
        {head + folder + "a.txt\nVERSION\n1\n", "1: error: the section \"Game\" has no END"},
        {head + folder + "a.txt\nEND\n", "1: error: the section \"Game\" has no VERSION"},
        {head + "FOLDER\n\\\na.txt\nURL\n" + base + "files/\nVERSION\n1\nEND\n",
         "8: error: a file line before the section's first URL"},
        {head + "URL\n" + base + "files/\na.txt\nVERSION\n1\nEND\n",
         "8: error: a file line before the section's first FOLDER"},
        {head + folder + "missing.txt\nVERSION\n1\nEND\n",
         "10: error: the file \"missing.txt\" is missing from the server"},
        {head + folder + "\n\nbroken.zip\nVERSION\n1\nEND\n",
         "12: error: the archive \"broken.zip\" cannot be read"},
        {head + "FOLDER\nData\\..\\..\nURL\n" + base + "files/\na.txt\nVERSION\n1\nEND\n",
         "7: error: FOLDER \"Data\\..\\..\" leads outside the install directory"},
        {head + folder + "../a.txt\nVERSION\n1\nEND\n",
         "10: error: file \"../a.txt\" leads outside the install directory"},
        {head + folder + "EVIL.ZIP\nVERSION\n1\nEND\n",
         "10: error: the archive \"EVIL.ZIP\" holds the entry \"../../outside.txt\", which leads "
         "outside"},
        {head + folder + "DELETE\n/etc/passwd\nVERSION\n1\nEND\n",
         "11: error: DELETE \"/etc/passwd\" leads outside"},
        {head + "FOLDER\ninstaller\nURL\n" + base + "files/\na.txt\nVERSION\n1\nEND\n",
         "7: error: FOLDER \"installer\" is refused by the updater: it lies in the program's own "
         "folder installer"},
        {head + folder + "NUL.txt\nVERSION\n1\nEND\n",
         "10: error: file \"NUL.txt\" is refused by the updater: it has the name NUL.txt, which is "
         "a Windows device name"},
        {head + folder + "VERSION\n1\nNAME\nGame\nDESC\nx\nENDDESC\nEND\nEND\n",
         "12: error: the sub-section \"Game\" is named like its ancestor on line 1"},
        {head + folder +
             "NAME\nMaps\nDESC\nx\nENDDESC\nVERSION\n1\nEND\nNAME\nMaps\nDESC\nx\n"
             "ENDDESC\nVERSION\n2\nEND\nVERSION\n1\nEND\n",
         "18: error: the section name \"Maps\" is used before, at sections/s.txt:10"},
        {head + folder + "NOTE\nthanks\nVERSION\n1\nEND\n", "10: error: NOTE has no ENDNOTE"},
        {"NAME\nGame\nEND\n", "3: error: the line after a section's name (and NOAUTO) is END"},
        {head + folder + "SUBFOLDER\nMaps\nVERSION\n1\nVERSION\n2\nEND\n",
         "14: error: a second VERSION line in the section \"Game\""},
        {head + "FOLDER\n\\\nURL\nfiles/\na.txt\nVERSION\n1\nEND\n",
         "9: error: the URL \"files/\" is not an http or https address"},
        {"Game\n" + head + folder + "VERSION\n1\nEND\n",
         "1: error: \"Game\" stands outside any section"},
        {head + folder + "100%.txt\nVERSION\n1\nEND\n",
         "10: warning: the file line \"100%.txt\" holds a %"},
        {head + folder + "loose.zip\nVERSION\n1\nEND\n",
         "10: warning: the archive \"loose.zip\" holds \"Loose/file.txt\" before an entry for its "
         "folder"},
    };
    for (const Case& c : cases) {
        writeFile(path("sections/s.txt"), crlf(c.text));
        const ToolRun run = check();
        const bool warningOnly = c.report.find(": warning: ") != std::string::npos;
        EXPECT_EQ(run.status, warningOnly ? 0 : 1) << c.text << run.output;
        EXPECT_NE(run.output.find("sections/s.txt:" + c.report), std::string::npos)
            << "expected sections/s.txt:" << c.report << "\nin:\n"
            << run.output;
    }
}

TEST_F(PublishTest, CheckReportsMissingFilesOfTheTree) {
    std::filesystem::remove(path("version.txt"));
    std::filesystem::remove(path("endnote.txt"));
    writeFile(path("filenames.txt"), base + "sections/s.txt\r\n" + base + "sections/gone.txt\r\n" +
                                         base + "sections/\r\n");
    writeFile(path("sections/s.txt"), "");
    const ToolRun run = check();
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& report :
         {std::string("version.txt: error: missing"), std::string("endnote.txt: warning: missing"),
          std::string("sections/s.txt: error: the file holds no section"),
          std::string("filenames.txt:2: error: the section file sections/gone.txt is not in"),
          std::string("filenames.txt:3: error: the address must end in a plain file name")}) {
        EXPECT_NE(run.output.find(report), std::string::npos) << report << "\nin:\n" << run.output;
    }
}

}  // namespace
