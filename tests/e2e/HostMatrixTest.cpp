// The same release served by every static web server a studio is likely to publish with, each
// started on loopback with the few lines of configuration its guide gives, and installed by the
// headless updater as a launcher runs it: a fresh install, an update of one archive entry, and
// a transfer broken in the middle by the network and taken up again. Then the same release on
// two mirrors, the first of which goes down in the middle of a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/CodePage.h"
#include "support/CuttingRelay.h"
#include "support/NginxServer.h"
#include "support/StaticHost.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
/// Relative path to content; folders end with "/" and have no content.
using Files = std::map<std::string, std::string>;

const std::string updaterPath = "qzr/downloads_public/updater/";

// Bytes that do not pack: an archive is as long as its content.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

/// Writes a file of the release, dated `published`.
void publishFile(const std::string& path, const std::string& content,
                 fs::file_time_type published) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    fs::last_write_time(path, published);
}

// Names a studio's artists give their files; the section file holds them in Windows-1252.
const std::vector<std::string> oddNames = {
    "Mushroom 1 side.png",
    "50% off #1 (a+b) & c.txt",
    "Caf\xC3\xA9 M\xC3\xBCnster.txt",
};
const std::string oddFolder = "Odd #1 Stuff";
const std::string oddServerFolder = "files/Odd Caf\xC3\xA9 & more/";
const std::string oddArchive = "odd levels #2 & co.zip";

/// What the studio publishes; each test changes one thing at a time.
struct Release {
    std::string movieVersion = "1.0";
    std::string intro = noise(std::size_t{3} << 20, 1);
    std::string coreVersion = "1.0";
    std::string readme = "Vestrahold demo\r\nRun VsthDemo to start.\r\n";
    std::string harbour = noise(150000, 2);

    std::vector<ZipEntry> maps() const {
        return {{"Maps/", "", true},
                {"Maps/fortress.map", noise(150000, 3)},
                {"Maps/harbour.map", harbour},
                {"Maps/tower #2 & co.map", noise(150000, 4)},
                {"Maps/cave.map", noise(150000, 5)}};
    }
    static std::vector<ZipEntry> levels() {
        return {{"Levels/", "", true},
                {"Levels/Level 1 #a & b+c.map", "level one"},
                {"Levels/Caf\xC3\xA9 n\xC2\xB0 1.map", "the caf\xC3\xA9 level"}};
    }

    /// The install tree that a complete run leaves.
    Files installed() const {
        Files files{
            {"intro.bin", intro}, {"readme.txt", readme}, {"Data/", ""}, {oddFolder + "/", ""}};
        for (const ZipEntry& entry : maps()) {
            files["Data/" + entry.name] = entry.content;
        }
        for (std::size_t i = 0; i < oddNames.size(); ++i) {
            files[oddFolder + "/" + oddNames[i]] = "odd " + std::to_string(i);
        }
        for (const ZipEntry& entry : levels()) {
            files[oddFolder + "/" + entry.name] = entry.content;
        }
        return files;
    }

    /// Writes the release below `www` for the base URL `base`, its files dated `published`.
    /// Players update from a release published a while ago: Apache httpd, for one, serves no
    /// range of a file changed within the last second.
    void publish(const std::string& www, const std::string& base,
                 fs::file_time_type published) const {
        const std::string root = www + "/" + updaterPath;
        const auto publishFile = [published](const std::string& path, const std::string& content) {
            ::publishFile(path, content, published);
        };
        publishFile(root + "version.txt", crlf("Vsth Demo Updater Fixed\n"));
        publishFile(root + "filenames.txt", crlf(base + "sections/game.txt\n"));
        std::string odd;
        for (std::size_t i = 0; i < oddNames.size(); ++i) {
            odd += oddNames[i] + "\n";
            publishFile(root + oddServerFolder + oddNames[i], "odd " + std::to_string(i));
        }
        publishFile(
            root + "sections/game.txt",
            toCodePage(crlf("NAME\nMovie\nFOLDER\n\\\nURL\n" + base + "files/movie/\n" +
                            "intro.bin\nVERSION\n" + movieVersion + "\nEND\n" +
                            "NAME\nCore\nFOLDER\n\\\nURL\n" + base + "files/core/\n" +
                            "readme.txt\nFOLDER\nData\nmaps.zip\nVERSION\n" + coreVersion +
                            "\nEND\n" + "NAME\nOdd names\nFOLDER\n" + oddFolder + "\nURL\n" + base +
                            oddServerFolder + "\n" + odd + oddArchive + "\nVERSION\n1.0\nEND\n")));
        publishFile(root + "files/movie/intro.bin", intro);
        publishFile(root + "files/core/readme.txt", readme);
        // With each entry's size in its header, as a zip tool writes it to a file: the
        // updater can tell an entry that changed from one that did not before reading it.
        publishFile(root + "files/core/maps.zip", makeStoredZip(maps()));
        publishFile(root + oddServerFolder + oddArchive, makeZip(levels()));
        publishFile(root + "endnote.txt", crlf("Thanks for playing.\n"));
    }
};

/// The install directory as the player sees it, without the working folders.
Files installedTree(const std::string& root) {
    Files files;
    const QDir base(QString::fromStdString(root));
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const std::string path = base.relativeFilePath(info.filePath()).toStdString();
        if (path.starts_with("Installer") || path.starts_with("temp")) {
            continue;
        }
        files[info.isDir() ? path + "/" : path] =
            info.isDir() ? "" : readFile(info.filePath().toStdString());
    }
    return files;
}

/// Names the files in which two trees differ, rather than printing megabytes.
std::string difference(const Files& got, const Files& wanted) {
    std::string text;
    for (const auto& [path, content] : wanted) {
        const auto found = got.find(path);
        if (found == got.end()) {
            text += "missing: " + path + "\n";
        } else if (found->second != content) {
            text += "different: " + path + " (" + std::to_string(found->second.size()) +
                    " bytes, not " + std::to_string(content.size()) + ")\n";
        }
    }
    for (const auto& [path, content] : got) {
        if (!wanted.contains(path)) {
            text += "not wanted: " + path + "\n";
        }
    }
    return text;
}

/// How the headless updater ended.
struct Headless {
    int code = -1;
    std::string out;
    std::string err;
};

/// Runs the headless updater into `dir` against the servers at `hosts` ("HOST:PORT", the
/// mirrors after the first separated by commas), as a launcher runs it.
Headless runHeadless(const std::string& hosts, const std::string& dir) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UPDATER_TEST_HOST"), QString::fromStdString(hosts));
    environment.insert(QStringLiteral("UPDATER_TEST_KEY"), QString());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VSTH_UPDATE_PATH),
                  {QStringLiteral("--dir"), QString::fromStdString(dir)});
    EXPECT_TRUE(process.waitForStarted());
    EXPECT_TRUE(process.waitForFinished(120000)) << "the headless updater did not end";
    Headless end;
    end.out = process.readAllStandardOutput().toStdString();
    end.err = process.readAllStandardError().toStdString();
    end.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return end;
}

std::string errorLog(const std::string& dir) {
    return readFile(dir + "Installer/installer_error.log.txt");
}

/// A scratch folder that every user may read: some servers hand their work to another user.
class WorkFolder {
  public:
    WorkFolder() {
        EXPECT_TRUE(folder_.isValid());
        chmod(folder_.path().toLocal8Bit().constData(), 0755);
    }
    std::string path(const std::string& name) const {
        return folder_.path().toStdString() + "/" + name;
    }

  private:
    QTemporaryDir folder_;
};

class HostMatrix : public testing::TestWithParam<StaticHost::Description> {};

TEST_P(HostMatrix, InstallsUpdatesOneArchiveEntryAndTakesUpABrokenTransfer) {
    if (const std::string why = StaticHost::missing(GetParam()); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const WorkFolder work;
    const StaticHost server(GetParam(), work.path("www"), work.path("server"));
    // Everything goes through the relay, which counts what reaches the player and breaks a
    // transfer off when told to.
    CuttingRelay network(server.host());
    const std::string base = "http://" + network.host() + "/" + updaterPath;
    const std::string dir = work.path("Demo/");
    fs::create_directories(dir);
    Release release;
    // What reached the player in answer to the requests for one file.
    const auto carried = [&network](const std::string& file) {
        return network.carriedFor("/" + updaterPath + file);
    };
    // Each release an hour apart, the last an hour ago.
    auto published = fs::file_time_type::clock::now() - std::chrono::hours(4);
    const auto run = [&](const char* what) {
        published += std::chrono::hours(1);
        release.publish(work.path("www"), base, published);
        const Headless end = runHeadless(network.host(), dir);
        EXPECT_EQ(end.code, 0) << what << ":\n" << end.err << errorLog(dir);
        const Files tree = installedTree(dir);
        EXPECT_TRUE(tree == release.installed())
            << what << ":\n"
            << difference(tree, release.installed()) << errorLog(dir);
    };

    run("a fresh install");
    EXPECT_EQ(errorLog(dir), "");

    // One entry of the archive changes, and with it its length.
    release.coreVersion = "1.1";
    release.harbour = noise(150001, 6);
    const std::uint64_t archiveBefore = carried("files/core/maps.zip");
    run("one archive entry changed");
    const std::uint64_t archiveCarried = carried("files/core/maps.zip") - archiveBefore;
    const std::size_t archiveSize = makeStoredZip(release.maps()).size();
    if (GetParam().servesRanges) {
        // The entry and the archive's directory, not the archive.
        EXPECT_LT(archiveCarried, archiveSize / 2);
    } else {
        EXPECT_GE(archiveCarried, archiveSize);
    }

    // The network breaks off in the middle of the new film.
    release.movieVersion = "1.1";
    release.intro = noise((std::size_t{3} << 20) + 1, 7);
    network.cutAfter(std::uint64_t{1} << 20);
    const std::uint64_t filmBefore = carried("files/movie/intro.bin");
    run("a transfer broken in the middle");
    const std::uint64_t filmCarried = carried("files/movie/intro.bin") - filmBefore;
    EXPECT_TRUE(network.cut()) << errorLog(dir);
    if (GetParam().servesRanges) {
        // Taken up where it broke.
        EXPECT_LT(filmCarried, release.intro.size() + (std::size_t{256} << 10));
    } else {
        // Fetched again from its first byte.
        EXPECT_GE(filmCarried, release.intro.size() + (std::size_t{512} << 10));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostMatrix, testing::ValuesIn(StaticHost::kinds()),
                         [](const testing::TestParamInfo<StaticHost::Description>& info) {
                             return std::string(info.param.name);
                         });

// Two hosts of the same release, the build's first and a mirror, each behind its own network.
TEST(Mirrors, AFileThatTheFirstHostFailsIsTakenUpOnTheNext) {
    const StaticHost::Description& nginx = StaticHost::kinds().front();
    if (const std::string why = StaticHost::missing(nginx); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct Case {
        const char* name;
        /// Whether the first host answers at all; it goes down in the middle of the film if so.
        bool firstAnswers;
        /// Whether the mirror's film differs from the first host's in what was held.
        bool mirrorDiffers;
        /// Part of the error log's line on the way the film went on.
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"the first host goes down in the middle of a file", true, false,
         "; the file is taken from http://"},
        {"the mirror's file is not the one begun", true, true,
         ": the bytes before the part asked for are not those held from the host before; the "
         "file is fetched again from its first byte"},
        // Then every file is asked of the mirror first.
        {"the first host never answers", false, false, "version.txt: Failed to connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkFolder work;
        const StaticHost first(nginx, work.path("first"), work.path("first-server"));
        const StaticHost second(nginx, work.path("second"), work.path("second-server"));
        std::optional<CuttingRelay> firstNetwork;
        std::string firstHost = "127.0.0.1:" + std::to_string(freeLoopbackPort());
        if (c.firstAnswers) {
            firstNetwork.emplace(first.host());
            firstHost = firstNetwork->host();
        }
        CuttingRelay secondNetwork(second.host());
        // The studio's files name the first host; the mirror holds a copy of them.
        const std::string base = "http://" + firstHost + "/" + updaterPath;
        const auto published = fs::file_time_type::clock::now() - std::chrono::hours(1);
        Release release;
        release.publish(work.path("first"), base, published);
        Release mirrored = release;
        if (c.mirrorDiffers) {
            mirrored.intro = noise(release.intro.size(), 9);
        }
        mirrored.publish(work.path("second"), base, published);
        if (firstNetwork) {
            firstNetwork->cutAfter(std::uint64_t{1} << 20, true);
        }

        const std::string dir = work.path("Demo/");
        fs::create_directories(dir);
        const Headless end = runHeadless(firstHost + "," + secondNetwork.host(), dir);
        EXPECT_EQ(end.code, 0) << end.err << errorLog(dir);
        const Files tree = installedTree(dir);
        EXPECT_TRUE(tree == mirrored.installed())
            << difference(tree, mirrored.installed()) << errorLog(dir);
        EXPECT_NE(errorLog(dir).find(c.logged), std::string::npos) << errorLog(dir);
        const std::uint64_t film =
            secondNetwork.carriedFor("/" + updaterPath + "files/movie/intro.bin");
        if (c.firstAnswers && !c.mirrorDiffers) {
            EXPECT_TRUE(firstNetwork->cut());
            // The rest of the film, and the part held once more to compare.
            EXPECT_LT(film, release.intro.size() - (std::size_t{512} << 10));
        } else {
            EXPECT_GE(film, release.intro.size());
        }
    }
}

}  // namespace
