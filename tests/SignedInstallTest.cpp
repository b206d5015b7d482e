/*
 * Checks that installing a section accepts only bytes whose sizes and SHA-256 digests a release
 * manifest lists, both for plain files and for archive entries. The fixture publishes files from a
 * map through a local HTTP server and builds the manifest's "file", "folder" and "entry" lines
 * from those same bytes. install() hands the engine the section and the manifest as they stand.
 * Cases change what is published or listed, then read the console, the error log and the install
 * directory. A mutex guards the map, which the server's handler reads while the test body changes
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunContext.h"
#include "engine/SignedFiles.h"
#include "support/CapturedOutput.h"
#include "support/EngineRun.h"
#include "support/HashCache.h"
#include "support/QvFileIO.h"
#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

// One update over the whole string; the hex form is that of hexDigest, so it matches both manifest
// lines and logged digests.
std::string hexOf(const std::string& bytes) {
    Sha256Stream hash;
    hash.update(bytes.data(), bytes.size());
    return hexDigest(hash.digest());
}

// Gives "file <size> <hex> <path>", with the path taken from the server root; readme gives "file 9
// <hex> files/readme.txt".
std::string fileLine(const std::string& path, const std::string& bytes) {
    return "file " + std::to_string(bytes.size()) + " " + hexOf(bytes) + " " + path + "\n";
}

// Entry lines name a member by its path inside the archive, not on the server.
std::string entryLine(const std::string& name, const std::string& bytes) {
    return "entry " + std::to_string(bytes.size()) + " " + hexOf(bytes) + " " + name + "\n";
}

// Nine bytes with CRLF; the "more than the 9 bytes" log check below depends on this size.
const std::string readme = "read me\r\n";
const std::string arena(5000, 'a');
const std::string section =
    "NAME\nGame\nFOLDER\nData\nURL\n%BASE%\nreadme.txt\nmaps.zip\nVERSION\n1.0\nEND\n";

/// An install directory and a server whose files a signed release lists; each section is
/// installed as the install run does, with what the release says of its files.
class SignedInstall : public testing::Test {
  protected:
    // The handler captures everything after /files/, looks it up under the lock and answers 404
    // for any name not published.
    void SetUp() override {
        // One handler for every file, so that a case can change what is published.
        server_.server().Get(R"(/files/(.+))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 const std::scoped_lock lock(publishing_);
                                 const auto found = published_.find(request.matches[1].str());
                                 if (found == published_.end()) {
                                     response.status = 404;
                                     return;
                                 }
                                 response.set_content(found->second, "application/octet-stream");
                             });
        publishDefaults();
    }
    // Resets published_ and listed_ to a pair that agrees; the maps.zip line is hashed from the
    // very zip bytes published, so changing published_ alone makes the two disagree.
    void publishDefaults() {
        published_ = {{"readme.txt", readme},
                      {"maps.zip", makeZip({{"maps/", "", true}, {"maps/arena.map", arena}})}};
        listed_ = fileLine("files/readme.txt", readme) +
                  fileLine("files/maps.zip", published_["maps.zip"]) + "folder maps/\n" +
                  entryLine("maps/arena.map", arena);
    }
    std::string base() const { return "http://" + server_.host() + "/files/"; }

    /// Installs the section with the release as it stands; returns whether it failed.
    bool install() {
        std::string text = section;
        // Six is the length of "%BASE%".
        text.replace(text.find("%BASE%"), 6, base());
        // Every install applies the section, whatever the one before recorded.
        std::filesystem::remove(dir_ + "Installer/installedversions.txt");
        engine_.select(text);
        // The manifest is rebuilt from listed_ on every install, so a case's changes take effect;
        // its base URL is the server root, matching the "files/..." paths in the lines.
        engine_.run().release(std::make_shared<const ReleaseManifest>(
            std::string(ReleaseManifest::header) + "\n" + listed_,
            "http://" + server_.host() + "/"));
        // Clears the status so console() holds only this run's output.
        engine_.run().status().setText("");
        // True when anything is in the failed list.
        return !engine_.install().failed.empty();
    }

    std::string console() { return engine_.run().status().text(); }
    std::string local(const std::string& name) const { return readFile(dir_ + "Data/" + name); }

    // The key itself is not read here: the release stands for one checked against it.
    EngineRun engine_{"http://127.0.0.1:9/", "RWQ-test-key"};
    // Declared after engine_, so engine_ already exists when this reference binds to its
    // directory.
    const std::string& dir_ = engine_.dir();
    TestHttpServer server_;
    std::mutex publishing_;
    std::map<std::string, std::string> published_;
    std::string listed_;
};

TEST_F(SignedInstall, WhatTheReleaseListsIsInstalledAndThenUpToDate) {
    const CapturedStderr errors;
    EXPECT_FALSE(install()) << errors.text();
    EXPECT_EQ(local("readme.txt"), readme);
    EXPECT_EQ(local("maps/arena.map"), arena);
    const std::string first = console();
    // Nothing is installed yet, so the first run reports the readme as out of date.
    EXPECT_NE(first.find("The File readme.txt is out of date.\n"), std::string::npos) << first;

    // The digests of what was installed are remembered: nothing is out of date next time.
    EXPECT_NE(readFile(dir_ + "Installer/hashcache.txt").find(hexOf(arena)), std::string::npos);
    // The second run must download nothing, as the cache holds each installed digest.
    EXPECT_FALSE(install()) << errors.text();
    EXPECT_EQ(console().find("out of date"), std::string::npos) << console();
    EXPECT_EQ(errors.text(), "");
}

// The archive's own CRC-32 is not what decides: an entry whose recorded checksum is wrong and
// whose bytes are those the release lists is installed.
TEST_F(SignedInstall, TheListedDigestDecidesNotTheArchivesChecksum) {
    const CapturedStderr errors;
    published_["maps.zip"] =
        makeStoredZip({{"maps/", "", true}, {"maps/arena.map", arena}}, false, /*wrongCrc=*/true);
    // The listing is rebuilt because the stored zip has other bytes, so its file digest changed.
    listed_ = fileLine("files/readme.txt", readme) +
              fileLine("files/maps.zip", published_["maps.zip"]) + "folder maps/\n" +
              entryLine("maps/arena.map", arena);
    EXPECT_FALSE(install()) << errors.text();
    EXPECT_EQ(local("maps/arena.map"), arena);
}

TEST_F(SignedInstall, ADamagedFileOfTheRightSizeIsRepaired) {
    const CapturedStderr errors;
    ASSERT_FALSE(install());
    // Same sizes, other bytes, and a time stamp that the remembered digests do not know.
    std::string damaged = readme;
    // Only the first byte changes, keeping the size at 9, so the size alone cannot show the
    // damage.
    damaged[0] = 'R';
    writeFile(dir_ + "Data/readme.txt", damaged);
    writeFile(dir_ + "Data/maps/arena.map", std::string(arena.size(), 'b'));
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5);
    std::filesystem::last_write_time(dir_ + "Data/readme.txt", later);
    std::filesystem::last_write_time(dir_ + "Data/maps/arena.map", later);

    EXPECT_FALSE(install()) << errors.text();
    EXPECT_NE(console().find("The File readme.txt is out of date.\n"), std::string::npos);
    // Both the plain file and the archive entry must be found out of date and written back.
    EXPECT_NE(console().find("The File maps/arena.map is out of date.\n"), std::string::npos);
    EXPECT_EQ(local("readme.txt"), readme);
    EXPECT_EQ(local("maps/arena.map"), arena);
}

TEST_F(SignedInstall, BytesTheReleaseDoesNotVouchForNeverReachTheInstallDirectory) {
    struct Case {
        std::string name;
        // Changes the default publication and listing before the install.
        std::function<void(std::map<std::string, std::string>& published, std::string& listed)>
            change;
        // What the error log must name.
        std::vector<std::string> logged;
    };
    // Longer than the nine listed bytes, so the log must say it went past them.
    const std::string tampered = "read me, and run this\r\n";
    const std::vector<Case> cases = {
        {"a plain file that was changed",
         [&](auto& published, auto& /*listed*/) { published["readme.txt"] = tampered; },
         {"readme.txt", hexOf(readme), "more than the 9 bytes"}},
        {"a plain file of the listed size but other bytes",
         [](auto& published, auto& /*listed*/) { published["readme.txt"] = "READ ME\r\n"; },
         {"readme.txt", hexOf(readme), hexOf("READ ME\r\n")}},
        {"a plain file the release does not list",
         [](auto& published, auto& listed) {
             // Every line but readme's is kept, so only the readme is unvouched.
             listed = fileLine("files/maps.zip", published["maps.zip"]) + "folder maps/\n" +
                      entryLine("maps/arena.map", arena);
         },
         {"readme.txt is not listed in the signed release manifest"}},
        {"an archive entry that was changed",
         [](auto& published, auto& /*listed*/) {
             published["maps.zip"] =
                 makeZip({{"maps/", "", true}, {"maps/arena.map", std::string(5000, 'x')}});
         },
         {"maps/arena.map", hexOf(arena), hexOf(std::string(5000, 'x'))}},
        {"an archive entry the release does not list",
         [](auto& published, auto& /*listed*/) {
             published["maps.zip"] = makeZip(
                 {{"maps/", "", true}, {"maps/arena.map", arena}, {"maps/extra.dll", "MZ"}});
         },
         {"maps/extra.dll", "is not listed"}},
        {"an archive folder the release does not list",
         [](auto& published, auto& /*listed*/) {
             published["maps.zip"] =
                 makeZip({{"bin/", "", true}, {"maps/", "", true}, {"maps/arena.map", arena}});
         },
         {"the folder bin/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Data folder and an "old" readme let the checks tell a kept file from a correct
        // one.
        std::filesystem::remove_all(dir_ + "Data");
        std::filesystem::create_directories(dir_ + "Data/maps");
        // What the player has stays as it is when the new bytes are refused.
        writeFile(dir_ + "Data/readme.txt", "old");
        {
            const std::scoped_lock lock(publishing_);
            // Under the lock, since the server's handler reads published_.
            publishDefaults();
            c.change(published_, listed_);
        }
        const CapturedStderr errors;
        // Every case must make the install report a failure.
        EXPECT_TRUE(install());
        for (const std::string& part : c.logged) {
            EXPECT_NE(errors.text().find(part), std::string::npos) << part << "\n" << errors.text();
        }
        const std::string readmeNow = local("readme.txt");
        // The readme is either left as it was or, when only the archive was changed, installed
        // correctly.
        EXPECT_TRUE(readmeNow == "old" || readmeNow == readme) << readmeNow;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "Data/maps/extra.dll"));
        EXPECT_FALSE(std::filesystem::exists(dir_ + "Data/bin"));
        const std::string arenaNow = local("maps/arena.map");
        // The arena map is either absent as empty or exactly the listed bytes, never the changed
        // ones.
        EXPECT_TRUE(arenaNow.empty() || arenaNow == arena);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ + "Data")) {
            // No partial download may be left behind in any subfolder.
            EXPECT_EQ(entry.path().filename().string().find(".vsth-partial"), std::string::npos)
                << entry.path();
        }
    }
}

// The server's own small files are checked as the plain files are: what the release does not
// vouch for leaves an empty local copy, which the pages read as a missing file.
TEST_F(SignedInstall, TheServersSmallFilesAreReadOnlyWhenTheReleaseListsThem) {
    const std::string version = "Vsth Demo Updater Fixed\r\n";
    // Differs from version by one letter at the same length, so only the digest tells them apart.
    const std::string forged = "Vsth Demo Updater Fixes\r\n";
    {
        const std::scoped_lock lock(publishing_);
        published_["version.txt"] = forged;
        published_["game.txt"] = "NAME\nGame\nEND\n";
        published_["extras.txt"] = "NAME\nExtras\nURL\nhttp://elsewhere/\nEND\n";
    }
    // Lists version.txt with the right bytes, extras.txt with other text than published, and
    // game.txt not at all.
    engine_.run().release(std::make_shared<const ReleaseManifest>(
        std::string(ReleaseManifest::header) + "\n" + fileLine("files/version.txt", version) +
            fileLine("files/extras.txt", "NAME\nExtras\nEND\n"),
        "http://" + server_.host() + "/"));
    struct Case {
        std::string file;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"version.txt", {"version.txt", hexOf(version), hexOf(forged)}},
        {"game.txt", {"game.txt is not listed in the signed release manifest"}},
        {"extras.txt",
         {"extras.txt", hexOf("NAME\nExtras\nEND\n"),
          hexOf("NAME\nExtras\nURL\nhttp://elsewhere/\nEND\n")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string local = dir_ + "Installer/" + c.file;
        // Existing content must be replaced by an empty file when the download is refused.
        writeFile(local, "what was there");
        const CapturedStderr errors;
        // Downloads the file directly through the run rather than through an install.
        engine_.run().download(base() + c.file, local);
        EXPECT_EQ(readFile(local), "");
        for (const std::string& part : c.logged) {
            EXPECT_NE(errors.text().find(part), std::string::npos) << part << "\n" << errors.text();
        }
    }
}

}  // namespace
