// The studio's tool, run as the studio runs it: the manifest of a small tree holds what the
// files and archive entries hold, reads back in the updater and verifies with minisign once
// signed; and the check of a tree reports each mistake of a section file with its line.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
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

// Section files and filenames.txt name files under this base, and check and ReleaseManifest are
// given it to map those addresses onto the tree.
const std::string base = "http://127.0.0.1:9/qzr/downloads_public/updater/";

// status stays -1 when the tool timed out or did not exit normally, so an expected 0, 1 or 2
// cannot match by chance.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Standard input is the null device, so a tool that reads input gets end-of-file rather than
// waiting out the two-minute limit. Merged channels put stdout and stderr into one string for
// searching.
ToolRun run(const QString& path, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    QProcess program;
    program.setStandardInputFile(QProcess::nullDevice());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(path, list);
    if (!program.waitForFinished(120'000)) {
        return {};
    }
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAll().toStdString()};
}

ToolRun publish(const std::vector<std::string>& arguments) {
    return run(PUBLISH_PATH, arguments);
}

/// Packs a zip archive with libarchive: each entry a name and its data, a name ending in "/"
/// a folder.
void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // Entries are written in the order given, which lets tests place a file ahead of its folder
    // entry.
    const std::unique_ptr<archive, int (*)(archive*)> zip(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(zip.get());
    ASSERT_EQ(archive_write_open_filename(zip.get(), path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                             archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        // A trailing '/' marks a folder, which gets type directory, mode 0755 and the size of its
        // empty data.
        const bool folder = name.ends_with('/');
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
        // ASSERT in a void helper returns from the helper only, so callers that need to stop must
        // check for a fatal failure.
        ASSERT_EQ(archive_write_header(zip.get(), entry.get()), ARCHIVE_OK);
        archive_write_data(zip.get(), data.data(), data.size());
    }
    // Closing writes the central directory. An archive whose close fails is not a complete zip.
    ASSERT_EQ(archive_write_close(zip.get()), ARCHIVE_OK);
}

struct ReadEntry {
    std::string name;
    bool folder = false;
    std::string data;

    // The defaulted comparison covers name, folder flag and data, so whole entries can be compared
    // before and after fix-zip.
    bool operator==(const ReadEntry&) const = default;
};

/// Reads a zip archive as the updater does, from the start, entry by entry.
std::vector<ReadEntry> readZip(const std::string& path) {
    const std::unique_ptr<archive, int (*)(archive*)> zip(archive_read_new(), archive_read_free);
    // The streamable zip reader walks local headers in file order and does not seek to the central
    // directory. Entries come back in the order they lie in the file.
    archive_read_support_format_zip_streamable(zip.get());
    std::vector<ReadEntry> entries;
    if (archive_read_open_filename(zip.get(), path.c_str(), 65536) != ARCHIVE_OK) {
        ADD_FAILURE() << path << ": " << archive_error_string(zip.get());
        return entries;
    }
    archive_entry* header = nullptr;
    while (archive_read_next_header(zip.get(), &header) == ARCHIVE_OK) {
        ReadEntry entry{archive_entry_pathname_utf8(header),
                        archive_entry_filetype(header) == AE_IFDIR, ""};
        std::array<char, 65536> block{};
        la_ssize_t got = 0;
        // archive_read_data returns 0 at the end of an entry and a negative value on error. The
        // expectation below checks that the loop ended on 0.
        while ((got = archive_read_data(zip.get(), block.data(), block.size())) > 0) {
            entry.data.append(block.data(), static_cast<std::size_t>(got));
        }
        EXPECT_EQ(got, 0) << path << ": " << entry.name << ": " << archive_error_string(zip.get());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Compares two zip archives through Python's zipfile, a reader of the central directory: every
// entry of the first is in the second with the same method, CRC and compressed bytes.
const char* const sameCompressedBytes = R"(
import sys, zipfile
def raw(path):
    archive, data, entries = zipfile.ZipFile(path), open(path, "rb"), {}
    for info in archive.infolist():
        data.seek(info.header_offset + 26)
        skip = int.from_bytes(data.read(2), "little") + int.from_bytes(data.read(2), "little")
        data.seek(skip, 1)
        entries[info.filename] = (info.compress_type, info.CRC, data.read(info.compress_size))
    return entries
old, new = raw(sys.argv[1]), raw(sys.argv[2])
for name, entry in old.items():
    if new.get(name) != entry:
        sys.exit(name + " differs")
print(len(new))
)";

// The whole input is hashed in one update. Manifest digests go through the same hexDigest, so both
// sides compare as the same hex text.
std::string sha256(const std::string& bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return hexDigest(stream.digest());
}

class PublishTest : public testing::Test {
  protected:
    // Builds a tree under root_ with top-level text files, three banners and filenames.txt naming
    // sections/s.txt, which each test writes itself. It also adds a file name with '%', a
    // subfolder with a space and four archives. maps.zip has its folder entry first and a
    // non-ASCII entry name. EVIL.ZIP has an entry that climbs out. loose.zip has a file without a
    // folder entry. broken.zip is not a readable archive.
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

    // Names are relative to root_. "files/sub dir/b c.txt" becomes root_ + "/files/sub dir/b
    // c.txt".
    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // Without -p, the check has no public key to verify a signature with.
    ToolRun check() const { return publish({"check", root_, base}); }

    // dir_ must be declared before root_, because root_'s initializer reads dir_.path(). Keys are
    // made beside root_, in dir_, so no manifest lists them.
    const QTemporaryDir dir_;
    const std::string root_ = dir_.path().toStdString() + "/updater";
};

TEST_F(PublishTest, TheManifestListsEveryFileAndEntryAndVerifiesOnceSigned) {
    // Without this removal, the manifest command refuses the tree, as the next test shows with
    // status 1.
    std::filesystem::remove(path("files/broken.zip"));
    // An old manifest and signature are not listed in the new one.
    writeFile(path("release.manifest"), "old");
    writeFile(path("release.manifest.minisig"), "old");
    // No -s is given, so the printed minisign line names minisign.key.
    const ToolRun run = publish({"manifest", root_});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\nsign it with: minisign -S -s minisign.key -m " +
                              path("release.manifest") + "\n"),
              std::string::npos)
        << run.output;

    const std::string text = readFile(path("release.manifest"));
    EXPECT_TRUE(text.starts_with("vsth-release-manifest 1\n")) << text;
    const ReleaseManifest manifest(text, base);
    std::vector<std::string> listed;
    // Names come back relative to root_, and each one's size and SHA-256 must match the file on
    // disk.
    for (const auto& [name, file] : manifest.files()) {
        listed.push_back(name);
        const std::string bytes = readFile(path(name));
        EXPECT_EQ(file.size, static_cast<std::int64_t>(bytes.size())) << name;
        EXPECT_EQ(hexDigest(file.digest), sha256(bytes)) << name;
    }
    // The expected list is in byte order, so uppercase sorts before lowercase: "files/100%.txt" <
    // "files/EVIL.ZIP" < "files/a.txt". release.manifest and its signature are absent, and so is
    // sections/s.txt, which this test never writes.
    EXPECT_EQ(listed, (std::vector<std::string>{"endnote.txt", "filenames.txt", "files/100%.txt",
                                                "files/EVIL.ZIP", "files/a.txt", "files/loose.zip",
                                                "files/maps.zip", "files/sub dir/b c.txt",
                                                "left.png", "right.png", "top.png", "version.txt"}))
        << text;

    // file() and entry() on the manifest take the full address, base plus name, while files()
    // yields names relative to the tree.
    const auto* maps = manifest.file(base + "files/maps.zip");
    ASSERT_NE(maps, nullptr);
    // The three entries include the folder entry "Maps/".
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
    // The signature text is fed straight to ReleaseVerifier. minisign verifies the same file on
    // disk just below.
    const std::string signature = keys.sign(path("release.manifest"));
    std::string said;
    EXPECT_EQ(
        runMinisign({"-V", "-p", keys.publicKeyPath(), "-m", path("release.manifest")}, &said), 0)
        << said;
    const VerifiedRelease release =
        ReleaseVerifier(MinisignKey::parse(keys.publicKey())).verify(text, signature, 0, base);
    // verify returns the manifest it read, and it must hold as many files as were listed above.
    EXPECT_EQ(release.manifest.files().size(), listed.size());
}

// Updaters refuse a release once its expires line has passed, so that an old signed release
// cannot be served again for ever: the line follows the header, 30 days ahead unless told
// otherwise, and the check reads it back from the signed release.
TEST_F(PublishTest, TheManifestExpiresAfterTheDaysGivenOnceSigned) {
    std::filesystem::remove(path("files/broken.zip"));
    // Lines are joined with '\n' and passed through crlf, as section files are stored with CRLF
    // line ends.
    writeFile(path("sections/s.txt"), crlf("NAME\nGame\nDESC\nx\nENDDESC\nFOLDER\n\\\nURL\n" +
                                           base + "files/\na.txt\nVERSION\n1\nEND\n"));
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    constexpr std::int64_t day = std::int64_t{24} * 60 * 60;
    struct Expiry {
        std::int64_t seconds = 0;
        std::string records;  // the manifest without its expires line
    };
    const auto written = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"manifest"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(root_);
        const ToolRun run = publish(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(", which expires at "), std::string::npos) << run.output;
        const std::string text = readFile(path("release.manifest"));
        const std::string header = "vsth-release-manifest 1\n";
        const std::string keyword = "expires ";
        EXPECT_TRUE(text.starts_with(header + keyword)) << text;
        const std::size_t end = text.find('\n', header.size());
        return Expiry{std::stoll(text.substr(header.size() + keyword.size())),
                      header + text.substr(end + 1)};
    };
    // before and after bracket both runs, so an expiry of N days must lie between before +
    // N·86,400 and after + N·86,400 seconds. For two days, that is 172,800 seconds past the clock
    // at the run.
    const std::int64_t before = now();
    const Expiry standard = written({});
    const Expiry shorter = written({"--expires-in", "2"});
    const std::int64_t after = now();
    EXPECT_GE(standard.seconds, before + 30 * day);
    EXPECT_LE(standard.seconds, after + 30 * day);
    EXPECT_GE(shorter.seconds, before + 2 * day);
    EXPECT_LE(shorter.seconds, after + 2 * day);
    // Only the expires line may differ between the default and --expires-in 2.
    EXPECT_EQ(shorter.records, standard.records);

    // Two days ahead is near enough for the check to remind the studio.
    const MinisignKeyPair keys(dir_.path().toStdString() + "/keys");
    keys.sign(path("release.manifest"));
    const ToolRun checked = publish({"check", "-p", keys.publicKeyPath(), root_, base});
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("release.manifest:2: warning: the release expires at "),
              std::string::npos)
        << checked.output;
    EXPECT_NE(checked.output.find(": 0 errors, 1 warning\n"), std::string::npos) << checked.output;

    // Each value is refused with status 2. The manifest is removed first, so its absence
    // afterwards shows that this run wrote nothing.
    for (const std::string days : {"0", "-1", "3651", "30.5", "x", ""}) {
        std::filesystem::remove(path("release.manifest"));
        const ToolRun refused = publish({"manifest", "--expires-in", days, root_});
        EXPECT_EQ(refused.status, 2) << days << ": " << refused.output;
        EXPECT_FALSE(std::filesystem::exists(path("release.manifest"))) << days;
    }
}

TEST_F(PublishTest, NoManifestIsWrittenWhenAnArchiveCannotBeRead) {
    // broken.zip is still in the tree, so writing fails with status 1 and names the archive.
    const ToolRun run = publish({"manifest", root_});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("files/broken.zip is not a readable zip archive"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(path("release.manifest")));

    // No arguments, and the word "sign" as a command, both end with status 2, unlike the 1 for a
    // failed manifest.
    EXPECT_EQ(publish({}).status, 2);
    EXPECT_EQ(publish({"sign", root_}).status, 2);
}

// The release as the guide makes it: the manifest, the minisign line that vsth-publish prints,
// run as printed, then the check with the public key. Each change made afterwards without
// signing again fails the check: a signed updater would refuse the changed files, and a
// section whose file changed with its VERSION would silently drop out for players.
TEST_F(PublishTest, CheckPassesAReleaseOnlyWhileItsManifestIsSignedAndCurrentOnceSigned) {
    std::filesystem::remove(path("files/broken.zip"));
    // The section lists a.txt and maps.zip, which gives the summary's "1 file, 1 archive".
    const std::string section = "NAME\nGame\nDESC\nThe game.\nENDDESC\nFOLDER\n\\\nURL\n" + base +
                                "files/\na.txt\nmaps.zip\nVERSION\n1.0\nEND\n";
    writeFile(path("sections/s.txt"), crlf(section));
    const MinisignKeyPair keys(dir_.path().toStdString() + "/keys");
    const MinisignKeyPair otherKeys(dir_.path().toStdString() + "/other keys");
    const std::string secretKey = dir_.path().toStdString() + "/keys/minisign.key";
    const std::string keyId = keyIdText(MinisignKey::parse(keys.publicKey()).id());
    const std::string otherKeyId = keyIdText(MinisignKey::parse(otherKeys.publicKey()).id());
    const auto checkSigned = [&] {
        return publish({"check", "-p", keys.publicKeyPath(), root_, base});
    };

    // With -s, the printed minisign line names this secret key, so running it as printed signs
    // with keys.
    const ToolRun written = publish({"manifest", "-s", secretKey, root_});
    ASSERT_EQ(written.status, 0) << written.output;
    const std::string prefix = "sign it with: ";
    const std::size_t at = written.output.find(prefix);
    ASSERT_NE(at, std::string::npos) << written.output;
    // The text from just after "sign it with: " up to the next newline is taken, and sh runs it
    // unchanged.
    const std::string line = written.output.substr(
        at + prefix.size(), written.output.find('\n', at) - at - prefix.size());
    EXPECT_EQ(QProcess::execute("sh", {"-c", QString::fromStdString(line)}), 0) << line;
    const ToolRun passed = checkSigned();
    EXPECT_EQ(passed.status, 0) << passed.output;
    // The whole output is compared, so any extra warning or error fails here.
    EXPECT_EQ(passed.output, "1 section file, 1 file, 1 archive, manifest signed by key ID " +
                                 keyId + ": 0 errors, 0 warnings\n");

    // Before each case, the manifest is rewritten and signed with the studio's key. The ASSERT
    // inside returns only from the lambda, so the caller wraps it in ASSERT_NO_FATAL_FAILURE.
    const auto signRelease = [&] {
        ASSERT_EQ(publish({"manifest", root_}).status, 0);
        keys.sign(path("release.manifest"));
    };
    // The written manifest with its expires line set to `seconds`, or without one.
    const auto withExpiry = [&](const std::string& seconds) {
        const std::string text = readFile(path("release.manifest"));
        // The offset lies just past the second newline, that is, past the header and the expires
        // line the tool writes. The rewrite keeps the header, adds the new expires line if one is
        // given, then appends the records.
        const std::size_t records = text.find('\n', text.find('\n') + 1) + 1;
        writeFile(path("release.manifest"),
                  "vsth-release-manifest 1\n" +
                      (seconds.empty() ? "" : "expires " + seconds + "\n") + text.substr(records));
    };
    struct Case {
        std::string change;
        std::function<void()> make;
        std::vector<std::string> reports;  // each "FILE: error: " and the start of a message
        // What the summary says of the release; empty: signed by the studio's key.
        std::string release{};
    };
    // In the first case, a.txt grows from "alpha\r\n", 7 bytes, to "alpha, second edition\r\n", 23
    // bytes. The section file also changes from VERSION 1.0 to 1.1 and no longer matches its
    // listed SHA-256. In the expired case, 1000 seconds past the epoch is 16 minutes 40 seconds,
    // printed to the minute. In the last case, "extra" is appended after the records and signed,
    // so only that line is at fault, and it is reported with its manifest line.
    const std::vector<Case> cases = {
        {"a file and its section's VERSION, not signed again",
         [&] {
             writeFile(path("files/a.txt"), "alpha, second edition\r\n");
             writeFile(path("sections/s.txt"),
                       crlf(section.substr(0, section.find("1.0")) + "1.1\nEND\n"));
         },
         {"files/a.txt: error: release.manifest lists 7 bytes, the file has 23",
          "sections/s.txt: error: release.manifest lists SHA-256 "}},
        {"a file added",
         [&] { writeFile(path("files/new.txt"), "new"); },
         {"files/new.txt: error: not listed in release.manifest"}},
        {"a listed file removed",
         [&] { std::filesystem::remove(path("files/100%.txt")); },
         {"files/100%.txt: error: listed in release.manifest but not in the server folder"}},
        {"the manifest written again but not signed",
         [&] {
             writeFile(path("files/a.txt"), "alpha 2\r\n");
             ASSERT_EQ(publish({"manifest", root_}).status, 0);
         },
         {"release.manifest.minisig: error: does not match release.manifest"}},
        {"signed with another key",
         [&] { otherKeys.sign(path("release.manifest")); },
         {"release.manifest.minisig: error: made with the key " + otherKeyId +
          ", not with the public key given (" + keyId + ")"},
         "manifest signed by key ID " + otherKeyId},
        {"no signature",
         [&] { std::filesystem::remove(path("release.manifest.minisig")); },
         {"release.manifest: error: no signature next to it"},
         "manifest not signed"},
        {"a signature without its manifest",
         [&] { std::filesystem::remove(path("release.manifest")); },
         {"release.manifest.minisig: error: a signature without release.manifest"},
         "no manifest"},
        {"a release that has expired",
         [&] {
             withExpiry("1000");
             keys.sign(path("release.manifest"));
         },
         {"release.manifest:2: error: the release expired at 1970-01-01 00:16 UTC"}},
        {"a malformed line in a manifest with an expires line",
         [&] {
             withExpiry("32503680000");
             writeFile(path("release.manifest"), readFile(path("release.manifest")) + "extra\n");
             keys.sign(path("release.manifest"));
         },
         {"release.manifest:21: error: the updater cannot read it: \"extra\" is not a record"}},
    };
    // Each case starts from a freshly signed release, and the files it may change are restored
    // after it, so no case inherits another's change.
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(signRelease());
        ASSERT_NO_FATAL_FAILURE(c.make());
        const ToolRun run = checkSigned();
        EXPECT_EQ(run.status, 1) << c.change << "\n" << run.output;
        for (const std::string& report : c.reports) {
            EXPECT_NE(run.output.find(report), std::string::npos)
                << c.change << ": expected " << report << "\nin:\n"
                << run.output;
        }
        const std::string release =
            c.release.empty() ? "manifest signed by key ID " + keyId : c.release;
        // The summary names the release between ", " and ": ", before the counts.
        EXPECT_NE(run.output.find(", " + release + ": "), std::string::npos) << c.change << "\n"
                                                                             << run.output;
        writeFile(path("files/a.txt"), "alpha\r\n");
        writeFile(path("files/100%.txt"), "complete");
        writeFile(path("sections/s.txt"), crlf(section));
        std::filesystem::remove(path("files/new.txt"));
    }

    // Without the public key, a signature older than its manifest is what can be seen.
    ASSERT_NO_FATAL_FAILURE(signRelease());
    // The signature is backdated by an hour. Without -p, the check can only compare times, so this
    // is a warning with status 0.
    std::filesystem::last_write_time(
        path("release.manifest.minisig"),
        std::filesystem::last_write_time(path("release.manifest")) - std::chrono::hours(1));
    const ToolRun unverified = check();
    EXPECT_EQ(unverified.status, 0) << unverified.output;
    EXPECT_NE(unverified.output.find(
                  "release.manifest.minisig: warning: older than release.manifest: sign the "
                  "manifest again"),
              std::string::npos)
        << unverified.output;

    // Manifests written before they had an expires line pass too.
    ASSERT_NO_FATAL_FAILURE(signRelease());
    // Removing the expires line changes the manifest, so it is signed again before checking.
    withExpiry("");
    keys.sign(path("release.manifest"));
    const ToolRun older = checkSigned();
    EXPECT_EQ(older.status, 0) << older.output;
    // An unsigned server is no error.
    std::filesystem::remove(path("release.manifest"));
    // Both files are removed, so the summary reads "no manifest" with status 0.
    std::filesystem::remove(path("release.manifest.minisig"));
    const ToolRun none = check();
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_NE(none.output.find(", no manifest: 0 errors"), std::string::npos) << none.output;
}

// A section file that is right, and mistakes that are each reported with their line.
TEST_F(PublishTest, CheckReportsEachMistakeWithItsLine) {
    const std::string head = "NAME\nGame\nDESC\nThe game.\nENDDESC\n";
    // The good file nests a section Music with SUBFOLDER inside Game. a.txt appears in both
    // sections but counts once, which gives "2 files, 1 archive".
    const std::string good =
        head + "FOLDER\n\\\nURL\n" + base + "files/\na.txt\nsub dir/b c.txt\n" +
        "maps.zip\nVERSION\n1.0\nNAME\nMusic\nDESC\nx\nENDDESC\nFOLDER\n" +
        "Data\nSUBFOLDER\nSound\nURL\n" + base + "files/\na.txt\nVERSION\n" + "1\nEND\nEND\n";
    writeFile(path("sections/s.txt"), crlf(good));
    const ToolRun clean = check();
    EXPECT_EQ(clean.status, 0) << clean.output;
    // The whole output: the summary line alone (its line end is the platform's).
    EXPECT_TRUE(clean.output.starts_with(
        "1 section file, 2 files, 1 archive, no manifest: 0 errors, 0 warnings"))
        << clean.output;
    // A folder entry is made only inside a folder that exists.
    writeZip(path("files/nested.zip"), {{"A/B/", ""}, {"A/B/c.txt", "c"}});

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
         R"(7: error: FOLDER "Data\..\.." leads outside the install directory)"},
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
         "10: error: the archive \"loose.zip\" holds \"Loose/file.txt\" before an entry for its "
         "folder"},
        {head + folder + "nested.zip\nVERSION\n1\nEND\n",
         "10: error: the archive \"nested.zip\" holds \"A/B/\" and 1 more entry before the "
         "entries for their folders"},
        {head + folder + "NOTE\nCaf\xC3\xA9 ouvert\nENDNOTE\nVERSION\n1\nEND\n",
         "11: warning: the file is saved as UTF-8, but the updater reads Windows-1252: "
         "\"Caf\xC3\xA9\" shows as \"Caf\xC3\x83\xC2\xA9\""},
    };
    // Each text replaces the section file. Status 1 is expected for an error, and 0 when the
    // expected report is only a warning.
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

// Accents are fine in Windows-1252; only a file that reads as UTF-8 throughout is one that the
// studio's editor saved in the wrong encoding.
TEST_F(PublishTest, CheckWarnsOfUtf8OnlyWhenTheWholeFileReadsAsUtf8) {
    const auto section = [](const std::string& description) {
        return crlf("NAME\nGame\nDESC\n" + description + "ENDDESC\nFOLDER\n\\\nURL\n" + base +
                    "files/\na.txt\nVERSION\n1\nEND\n");
    };
    struct Case {
        std::string description;
        bool warned;
    };
    // A description that is valid UTF-8 throughout is warned. Adding a line that is not valid
    // UTF-8, as in the fourth case, lifts the warning for the whole file, even though its first
    // line is the same as in the warned case. Plain ASCII is not warned.
    const std::vector<Case> cases = {
        {"Caf\xC3\xA9\n", true}, {"\xE2\x80\x9CQuoted\xE2\x80\x9D\n", true},
        {"Caf\xE9\n", false},    {"Caf\xC3\xA9\nna\xEFve\n", false},
        {"Plain\n", false},
    };
    for (const auto& c : cases) {
        writeFile(path("sections/s.txt"), section(c.description));
        const ToolRun run = check();
        EXPECT_EQ(run.status, 0) << c.description << run.output;
        EXPECT_EQ(run.output.find("sections/s.txt:4: warning: the file is saved as UTF-8") !=
                      std::string::npos,
                  c.warned)
            << c.description << run.output;
    }
}

TEST_F(PublishTest, CheckReportsMissingFilesOfTheTree) {
    std::filesystem::remove(path("version.txt"));
    std::filesystem::remove(path("endnote.txt"));
    writeFile(path("filenames.txt"), base + "sections/s.txt\r\n" + base + "sections/gone.txt\r\n" +
                                         base + "sections/\r\n");
    // An empty section file is an error of its own, besides the missing files.
    writeFile(path("sections/s.txt"), "");
    const ToolRun run = check();
    EXPECT_EQ(run.status, 1) << run.output;
    // A missing version.txt is an error, while a missing endnote.txt is only a warning. The error
    // gives status 1.
    for (const std::string& report :
         {std::string("version.txt: error: missing"), std::string("endnote.txt: warning: missing"),
          std::string("sections/s.txt: error: the file holds no section"),
          std::string("filenames.txt:2: error: the section file sections/gone.txt is not in"),
          std::string("filenames.txt:3: error: the address must end in a plain file name")}) {
        EXPECT_NE(run.output.find(report), std::string::npos) << report << "\nin:\n" << run.output;
    }
}

// Archives made as studios make them without folder entries: Python's zipfile (to a file, and
// to a pipe, which writes data descriptors and zip64 sizes) and zip -D. fix-zip adds a folder
// entry before the first entry inside each folder, moves a late one ahead, and copies every
// entry's bytes as they were; the updater's reader then finds every folder in time, and the
// check accepts the result where it refused the original.
TEST_F(PublishTest, FixZipAddsTheFolderEntriesWithoutRecompressing) {
    // The Pipe class has only write and flush, so zipfile cannot seek and writes data descriptors.
    // "Sounds/a.ogg" goes in through a bare ZipInfo, which keeps it stored, not deflated. "Late/"
    // comes after "Late/x.txt".
    const std::string python = R"(
import os, sys, zipfile
class Pipe:
    def __init__(self, out): self.out = out
    def write(self, data): return self.out.write(data)
    def flush(self): self.out.flush()
out = open(sys.argv[1], "wb")
archive = zipfile.ZipFile(Pipe(out) if sys.argv[2] == "pipe" else out, "w", zipfile.ZIP_DEFLATED)
archive.writestr("readme.txt", b"read me")
archive.writestr("Maps/harbour.map", os.urandom(3000) + b"h" * 70000)
with archive.open("Maps/Sub/deep.txt", "w", force_zip64=True) as entry:
    entry.write(b"deep" * 100)
archive.writestr(zipfile.ZipInfo("Sounds/a.ogg"), b"stored")
archive.writestr("Late/x.txt", b"x")
archive.writestr("Late/", b"")
archive.writestr("Maps/fortress.map", b"f" * 5000)
archive.close()
)";
    // This is the order after fixing. "Maps/" and "Maps/Sub/" are added just before their first
    // entries, "Late/" moves ahead of "Late/x.txt", and the rest keep their places.
    const std::vector<std::string> pythonOrder = {"readme.txt",        "Maps/",
                                                  "Maps/harbour.map",  "Maps/Sub/",
                                                  "Maps/Sub/deep.txt", "Sounds/",
                                                  "Sounds/a.ogg",      "Late/",
                                                  "Late/x.txt",        "Maps/fortress.map"};
    // Sources for zip -D, which adds no directory entries. Its order follows the file system, so
    // no order is checked for it.
    const std::string sources = dir_.path().toStdString() + "/sources";
    for (const char* file : {"Maps/Sub/deep.txt", "Maps/harbour.map", "Top/t.txt", "r.txt"}) {
        std::filesystem::create_directories(
            std::filesystem::path(sources + "/" + file).parent_path());
        writeFile(sources + "/" + file, std::string(2000, file[0]));
    }
    struct Maker {
        std::string name;
        QString program;
        std::vector<std::string> arguments;
        std::vector<std::string> order;  // empty: the file system's order
    };
    const std::string made = path("files/made.zip");
    const std::vector<Maker> makers = {
        {"Python's zipfile", "python3", {"-c", python, made, "file"}, pythonOrder},
        {"Python's zipfile on a pipe", "python3", {"-c", python, made, "pipe"}, pythonOrder},
        {"zip -D", "sh", {"-c", R"(cd "$0" && zip -q -r -D "$1" .)", sources, made}, {}},
    };
    const std::string section = "NAME\nGame\nDESC\nx\nENDDESC\nFOLDER\n\\\nURL\n" + base +
                                "files/\nfixed.zip\nVERSION\n1\nEND\n";
    writeFile(path("sections/s.txt"), crlf(section));
    // The original, copied to fixed.zip, must first be refused by the check. fix-zip then
    // overwrites fixed.zip from made.zip.
    for (const Maker& maker : makers) {
        std::filesystem::remove(made);
        const ToolRun making = run(maker.program, maker.arguments);
        ASSERT_EQ(making.status, 0) << maker.name << ": " << making.output;
        std::filesystem::copy_file(made, path("files/fixed.zip"),
                                   std::filesystem::copy_options::overwrite_existing);
        const ToolRun refused = check();
        EXPECT_NE(refused.output.find("error: the archive \"fixed.zip\" holds"), std::string::npos)
            << maker.name << ": " << refused.output;

        const ToolRun fixing = publish({"fix-zip", made, path("files/fixed.zip")});
        ASSERT_EQ(fixing.status, 0) << maker.name << ": " << fixing.output;
        const std::vector<ReadEntry> before = readZip(made);
        const std::vector<ReadEntry> after = readZip(path("files/fixed.zip"));
        std::vector<std::string> names;
        std::vector<ReadEntry> filesBefore;
        std::vector<ReadEntry> filesAfter;
        std::set<std::string> folders;
        for (const ReadEntry& entry : before) {
            if (!entry.folder) {
                filesBefore.push_back(entry);
            }
        }
        for (const ReadEntry& entry : after) {
            names.push_back(entry.name);
            // Searching from size() - 2 skips a folder's own trailing '/'. "Maps/Sub/" finds
            // parent "Maps/", "Maps/harbour.map" also finds "Maps/", and "readme.txt" finds none.
            const std::size_t slash = entry.name.find_last_of('/', entry.name.size() - 2);
            EXPECT_TRUE(slash == std::string::npos ||
                        folders.contains(entry.name.substr(0, slash + 1)))
                << maker.name << ": " << entry.name << " comes before its folder";
            if (entry.folder) {
                // insert reports a repeat, so each folder entry may appear only once.
                EXPECT_TRUE(folders.insert(entry.name).second) << maker.name << ": " << entry.name;
            } else {
                filesAfter.push_back(entry);
            }
        }
        // The file entries must match in order, name and data. Only folder entries may be added.
        EXPECT_EQ(filesAfter, filesBefore) << maker.name;
        if (!maker.order.empty()) {
            EXPECT_EQ(names, maker.order) << maker.name;
        }
        // The script reads compressed bytes from the local headers, so this also shows that no
        // entry was recompressed.
        const ToolRun same =
            run("python3", {"-c", sameCompressedBytes, made, path("files/fixed.zip")});
        EXPECT_EQ(same.status, 0) << maker.name << ": " << same.output;

        const ToolRun accepted = check();
        EXPECT_EQ(accepted.status, 0) << maker.name << ": " << accepted.output;
        EXPECT_NE(accepted.output.find(": 0 errors, 0 warnings"), std::string::npos)
            << maker.name << ": " << accepted.output;
    }
}

// 32,768 files, each in a folder of its own, need as many folder entries: the fixed archive
// holds 65,536 entries, more than the end record's 16-bit count, so it ends with zip64 records.
TEST_F(PublishTest, FixZipWritesZip64EndRecordsWhereTheAddedFoldersNeedThem) {
    // 32,768 files plus one added folder each make 65,536 entries, one more than a 16-bit count
    // can hold.
    const std::string many = path("files/many.zip");
    const ToolRun making = run("python3", {"-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for i in range(32768):
        archive.writestr(f"d{i:05d}/f", b"x")
)",
                                           many});
    ASSERT_EQ(making.status, 0) << making.output;
    const ToolRun fixing = publish({"fix-zip", many, path("files/fixed.zip")});
    ASSERT_EQ(fixing.status, 0) << fixing.output;
    const std::string fixed = readFile(path("files/fixed.zip"));
    // Only the last 200 bytes are searched, where the end records sit.
    EXPECT_NE(fixed.find("PK\x06\x06", fixed.size() - 200), std::string::npos);
    const ToolRun same = run("python3", {"-c", sameCompressedBytes, many, path("files/fixed.zip")});
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_EQ(same.output, "65536\n");
    const std::vector<ReadEntry> entries = readZip(path("files/fixed.zip"));
    ASSERT_EQ(entries.size(), 65536U);
    // Each folder entry lands just before its one file, so folder i is at index 2i: d32767/ at
    // 65534 and its file at 65535.
    EXPECT_EQ(entries[65534].name, "d32767/");
    EXPECT_EQ(entries[65535].name, "d32767/f");
}

// Archives whose bytes cannot be copied as they are, or not to that place, are refused with
// the reason, and nothing is written.
TEST_F(PublishTest, FixZipRefusesWhatItCannotCopyFaithfully) {
    const std::string sources = dir_.path().toStdString() + "/sources";
    std::filesystem::create_directories(sources + "/Maps");
    writeFile(sources + "/Maps/a.map", "map");
    const std::string encrypted = path("files/encrypted.zip");
    ASSERT_EQ(
        run("sh", {"-c", R"(cd "$0" && zip -q -r -D -P secret "$1" .)", sources, encrypted}).status,
        0);
    // The script line in front shifts every byte of loose.zip, so offsets no longer point where
    // the end record says.
    writeFile(path("files/prefixed.zip"), "#!/bin/sh\n" + readFile(path("files/loose.zip")));
    const std::string out = path("files/out.zip");
    struct Case {
        std::string in;
        std::string out;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {encrypted, out, "the entry Maps/a.map is encrypted"},
        {path("files/broken.zip"), out, "not a zip archive"},
        {path("files/prefixed.zip"), out, "the central directory is not where the archive says"},
        {path("files/loose.zip"), path("files/loose.zip"), "must go to another file"},
    };
    // Every case must fail with status 1, name its reason and leave no out.zip behind.
    for (const auto& c : cases) {
        const ToolRun fixing = publish({"fix-zip", c.in, c.out});
        EXPECT_EQ(fixing.status, 1) << c.in << ": " << fixing.output;
        EXPECT_NE(fixing.output.find(c.reason), std::string::npos) << c.in << ": " << fixing.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.in;
    }
    // The refused in-place run left loose.zip as it was, still with one entry.
    EXPECT_EQ(readZip(path("files/loose.zip")).size(), 1U);
}

}  // namespace
