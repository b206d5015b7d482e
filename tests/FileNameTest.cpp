// Any name a studio gives its files: blanks, #, %, +, &, accented letters. A file line is a
// name, fetched under that name: each byte is percent-encoded into the request path, and nginx
// hands over the file of that name.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/CodePage.h"
#include "support/Download.h"
#include "support/NginxServer.h"
#include "support/QuietProgress.h"
#include "support/QvFileIO.h"
#include "support/ReleaseManifest.h"
#include "support/RequestPath.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"

namespace {

TEST(RequestPath, AFileLineIsSentAsItsOwnName) {
    struct Case {
        std::string line;  // as the section reader gives it: UTF-8
        std::string path;
    };
    // Letters, digits, "-._~" and "/" pass through; every other byte is written as %XX, each byte
    // of a multi-byte UTF-8 sequence on its own, "%" itself as %25 and "\" as %5C. The empty line
    // gives the empty path.
    const std::vector<Case> cases = {
        {"VsthDemo.exe", "VsthDemo.exe"},
        {"changes_1.0.txt", "changes_1.0.txt"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"Data/maps.zip", "Data/maps.zip"},
        {"Mushroom 1 side.png", "Mushroom%201%20side.png"},
        {"#1 hit.txt", "%231%20hit.txt"},
        {"100% done.txt", "100%25%20done.txt"},
        {"what?.txt", "what%3F.txt"},
        {"a+b&c=d;e,f.txt", "a%2Bb%26c%3Dd%3Be%2Cf.txt"},
        {"it's (odd) [x] {y} !@$^`.txt",
         "it%27s%20%28odd%29%20%5Bx%5D%20%7By%7D%20%21%40%24%5E%60.txt"},
        {"back\\slash.txt", "back%5Cslash.txt"},
        {"Caf\xC3\xA9 cr\xC3\xA8me.txt", "Caf%C3%A9%20cr%C3%A8me.txt"},
        {"\xE2\x82\xAC.txt", "%E2%82%AC.txt"},
        {"sub dir/inner #2.txt", "sub%20dir/inner%20%232.txt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileRequestPath(c.line), c.path) << c.line;
        // fileAddress appends the encoded path to the base as it stands, so the base keeps its own
        // slashes.
        EXPECT_EQ(fileAddress("http://h/files/", c.line), "http://h/files/" + c.path) << c.line;
    }
}

TEST(RequestPath, AUrlLineIsTakenAsAUrl) {
    struct Case {
        std::string line;
        std::string address;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8517/qzr/downloads_public/updater/files/",
         "http://127.0.0.1:8517/qzr/downloads_public/updater/files/"},
        {"https://cdn.example.net/a%20b/", "https://cdn.example.net/a%20b/"},
        {"http://h/My Files/", "http://h/My%20Files/"},
        {"http://h/Caf\xC3\xA9/", "http://h/Caf%C3%A9/"},
        {"http://h/get?file=a&x=1#", "http://h/get?file=a&x=1#"},
        {R"(http://h/<a>"b"{c}|d^e`f\/)", "http://h/%3Ca%3E%22b%22%7Bc%7D%7Cd%5Ee%60f%5C/"},
        {"http://h", "http://h"},
        {"not a url", "not a url"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlLineAddress(c.line), c.address) << c.line;
    }
}

TEST(RequestPath, ASignedReleaseListsAFileUnderEverySpellingOfItsAddress) {
    const std::string base = "http://updates.example.com/updater/";
    const std::string hash(64, 'a');
    // Each file line gives a size, a 64-character hash and a path relative to base or a full URL;
    // the sizes 1 to 4 tell the entries apart in the checks below.
    const ReleaseManifest manifest(
        std::string(ReleaseManifest::header) + "\nfile 1 " + hash +
            " files/Mushroom 1 side.png\nfile 2 " + hash + " files/a+b&c.txt\nfile 3 " + hash +
            " files/Caf\xC3\xA9 #1.txt\nfile 4 " + hash + " https://cdn.example.net/x y/z.zip\n",
        base);
    struct Case {
        std::string address;
        std::int64_t size;  // 0: not listed
    };
    // The raw and the percent-encoded spellings find the same entry; the double-encoded %2520 and
    // a different name, "a b&c.txt", find none.
    const std::vector<Case> cases = {
        {fileAddress(base + "files/", "Mushroom 1 side.png"), 1},
        {base + "files/Mushroom 1 side.png", 1},
        {base + "files/Mushroom%201%20side.png", 1},
        {fileAddress(base, "files/a+b&c.txt"), 2},
        {base + "files/a+b&c.txt", 2},
        {fileAddress(base + "files/", "Caf\xC3\xA9 #1.txt"), 3},
        {"https://cdn.example.net/x%20y/z.zip", 4},
        {"https://cdn.example.net/x y/z.zip", 4},
        {base + "files/Mushroom%25201%2520side.png", 0},
        {base + "files/a b&c.txt", 0},
    };
    for (const Case& c : cases) {
        const ReleaseManifest::File* file = manifest.file(c.address);
        // A missing entry is counted as size 0, which no listed file has.
        EXPECT_EQ(file == nullptr ? 0 : file->size, c.size) << c.address;
    }
}

/// nginx over a tree of oddly named files.
class OddNames : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        root_ = directory_.path().toStdString();
        // "sub dir" must exist before a nested name can be published into it.
        std::filesystem::create_directories(root_ + "/www/files/sub dir");
        std::filesystem::create_directories(root_ + "/Demo/Installer");
        // nginx serves root_/www and keeps its own files under root_/nginx.
        server_ = std::make_unique<NginxServer>(root_ + "/www", root_ + "/nginx");
        // The base ends in "/", so fileAddress only has to append a name.
        base_ = "http://" + server_->host() + "/files/";
    }

    /// Publishes `content` under the file name `name` (UTF-8, "/" between folders).
    void publish(const std::string& name, const std::string& content) const {
        // Files are written straight under the served tree; names use "/" between folders.
        writeFile(root_ + "/www/files/" + name, content);
    }

    QTemporaryDir directory_;
    std::string root_;
    std::string base_;
    std::unique_ptr<NginxServer> server_;
};

// Names the local file system can hold, since the section test installs each of them under its own
// name.
const std::vector<std::string> oddNames = {
    "Mushroom 1 side.png",
    "#1 hit.txt",
    "100% done.txt",
    "a+b&c=d;e,f.txt",
    "it's (odd) [x] {y} !@$^`.txt",
    "Caf\xC3\xA9 cr\xC3\xA8me.txt",
    "\xE2\x82\xAC uro.txt",
    "dot..dots.txt",
};

TEST_F(OddNames, EachFileArrivesUnderItsOwnName) {
    std::vector<std::string> names = oddNames;
    names.emplace_back("sub dir/inner #2.txt");
    // Windows cannot hold it, so no section could install it; the server can still name it.
    names.emplace_back("what?.txt");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        // Each content carries its name and a length that grows with i, so a file served under the
        // wrong name would not match.
        const std::string content = "the file " + name + " " + std::string(i * 1000, 'x');
        publish(name, content);
        const std::string local = root_ + "/Demo/file" + std::to_string(i);
        QuietProgress progress;
        installFile(fileAddress(base_, name), local, 128, progress, nullptr);
        EXPECT_EQ(readFile(local), content);
        // The server's log must show exactly the path fileRequestPath encodes, so the name arrived
        // as its own bytes rather than a decoded or re-encoded form.
        EXPECT_TRUE(server_->logs("GET /files/" + fileRequestPath(name) + " HTTP/1.1"))
            << server_->requests();
    }
}

TEST_F(OddNames, ASectionInstallsFilesAndArchivesUnderTheirOwnNames) {
    std::string lines;
    for (std::size_t i = 0; i < oddNames.size(); ++i) {
        publish(oddNames[i], "plain " + std::to_string(i));
        lines += oddNames[i] + "\n";
    }
    const std::string archiveName = "Mushroom maps #1 & 2 (caf\xC3\xA9).zip";
    // The archive's own name is odd too, and it holds a folder entry and a map file with a
    // non-ASCII name, to check names inside archives as well.
    writeFile(root_ + "/www/files/" + archiveName,
              makeZip({{"Maps/", "", true}, {"Maps/Caf\xC3\xA9 n\xC2\xB0 1.map", "the map"}}));
    lines += archiveName + "\n";
    const std::string dir = root_ + "/Demo/";
    // The section file is written for Windows.
    writeFile(dir + "Installer/game.txt",
              toCodePage(crlf("NAME\nGame\nDESC\nOdd names.\nENDDESC\nFOLDER\n\\\nURL\n" + base_ +
                              "\n" + lines + "VERSION\n1.0\nEND\n")));
    // As the options page leaves the install directory.
    std::filesystem::create_directories(dir + "temp");
    const CapturedStderr errors;
    RunContext run(EngineConfig{});
    run.setInstallDir(dir);
    // Selection begins before the section file is read, and the install runs after both.
    run.beginSelection();
    run.readSectionFile("game.txt", "game.txt");
    RunOutcome outcome;
    // install runs on a thread of its own and is joined at once, so outcome is read only after it
    // has ended.
    std::thread([&] { outcome = run.install(); }).join();

    EXPECT_TRUE(outcome.failed.empty()) << errors.text();
    // A clean install logs nothing at all.
    EXPECT_EQ(errors.text(), "");
    for (std::size_t i = 0; i < oddNames.size(); ++i) {
        EXPECT_EQ(readFile(dir + oddNames[i]), "plain " + std::to_string(i)) << oddNames[i];
        // Each name also appears unchanged in its Checking line of the status text.
        EXPECT_NE(run.status().text().find("Checking: " + oddNames[i] + "\n"), std::string::npos)
            << oddNames[i];
    }
    // The archive was unpacked with the map's non-ASCII name and its folder kept.
    EXPECT_EQ(readFile(dir + "Maps/Caf\xC3\xA9 n\xC2\xB0 1.map"), "the map");
}

}  // namespace
