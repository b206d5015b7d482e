// Mirrors: the same files under several base URLs, tried in order, and a file taken up on the
// next host when the one before fails it, by a range only where the bytes held are known to be
// that host's file's.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/CapturedOutput.h"
#include "support/FileFetch.h"
#include "support/MirrorList.h"
#include "support/QuietProgress.h"
#include "support/RawHttpServer.h"
#include "support/ReplacingFile.h"
#include "support/TestFiles.h"

namespace {

// Base c is base a followed by more/, so an address under c lies under both bases. The cases show
// that the relative part comes from the longest matching base: c + f.txt becomes f.txt under each
// base, not more/f.txt. listed gives the address under the first base in the build's order, even
// after prefer has moved another base ahead.
TEST(MirrorList, AFileUnderABaseHasItsAddressUnderEachBaseInTurn) {
    const std::string a = "http://a.example/up/";
    const std::string b = "https://b.example:8443/mirror/up/";
    const std::string c = "http://a.example/up/more/";
    struct Case {
        const char* name;
        std::string preferred;  // empty: the build's order
        std::string address;
        std::vector<std::string> addresses;
        std::string listed;
    };
    const std::vector<Case> cases = {
        {"under the first",
         "",
         a + "files/x y.zip",
         {a + "files/x y.zip", b + "files/x y.zip", c + "files/x y.zip"},
         a + "files/x y.zip"},
        {"under a mirror",
         "",
         b + "version.txt",
         {a + "version.txt", b + "version.txt", c + "version.txt"},
         a + "version.txt"},
        {"under the longest base that holds it",
         "",
         c + "f.txt",
         {a + "f.txt", b + "f.txt", c + "f.txt"},
         a + "f.txt"},
        {"the answering one first",
         b,
         a + "f.txt",
         {b + "f.txt", a + "f.txt", c + "f.txt"},
         a + "f.txt"},
        {"under none",
         "",
         "http://elsewhere.example/up/f.txt",
         {"http://elsewhere.example/up/f.txt"},
         "http://elsewhere.example/up/f.txt"},
        {"a prefix that is not a base",
         "",
         "http://a.example/upper/f.txt",
         {"http://a.example/upper/f.txt"},
         "http://a.example/upper/f.txt"},
    };
    // Each case gets a fresh list, so a prefer call in one case does not reorder the next.
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.name);
        MirrorList mirrors({a, b, c});
        if (!c2.preferred.empty()) {
            mirrors.prefer(c2.preferred);
        }
        EXPECT_EQ(mirrors.addresses(c2.address), c2.addresses);
        EXPECT_EQ(mirrors.listed(c2.address), c2.listed);
    }
    // A host that failed a file is asked last; one that answers is asked first.
    MirrorList failing({a, b, c});
    // Demoting for a file under a also reorders the addresses of a different file, here one under
    // c, putting a last.
    failing.demote(a + "files/x.zip");
    EXPECT_EQ(failing.addresses(c + "f.txt"),
              (std::vector<std::string>{b + "f.txt", c + "f.txt", a + "f.txt"}));
    // prefer(a) puts a first again, which gives back the build's order.
    failing.prefer(a);
    EXPECT_EQ(failing.bases(), (std::vector<std::string>{a, b, c}));
    MirrorList one({a});
    EXPECT_EQ(one.addresses(a + "f.txt"), std::vector<std::string>{a + "f.txt"});
}

// The first host breaks off at 600,000 bytes, and the mirror is then asked from 600,000 - 65,536 =
// 534,464. The 65,536 bytes held before the break are compared with the mirror's bytes. When they
// match, one ranged request finishes the file. When they differ, or when the mirror reports
// another total length, a second request fetches the file from byte 0. After a 503 nothing is
// held, so the mirror gets one request with no Range header.
TEST(MirroredFile, IsTakenUpOnTheNextHostFromTheBytesHeldOnlyWhenTheyAreItsOwn) {
    const std::string body = letterPattern(1'000'000, 'a');
    const std::size_t cut = 600'000;
    struct Case {
        const char* name;
        /// How the first host answers.
        std::function<void(const RawHttpServer::Request&, RawHttpServer::Socket)> first;
        /// The mirror's file.
        std::string mirrored;
        /// The Range header of the mirror's first request; empty for none.
        std::string range;
        /// Requests that reach the mirror.
        std::size_t mirrorRequests;
        /// Part of the error log.
        std::string logged;
    };
    // The first answer breaks off after `cut` bytes; every later one at once.
    int firstServed = 0;
    // firstServed is reset at the start of each case, so every case that uses this sees one broken
    // answer followed by dropped connections; asking the first host again therefore never
    // completes the file.
    const auto breaking = [&body, &firstServed, cut](const RawHttpServer::Request& request,
                                                     RawHttpServer::Socket socket) {
        if (firstServed++ == 0) {
            FaultyResource{body, "\"1\"", true, cut, 1}.answer(request, socket);
        } else {
            RawHttpServer::drop(socket);
        }
    };
    const std::vector<Case> cases = {
        {"a server error (503)",
         [](const auto& /*request*/, RawHttpServer::Socket socket) {
             RawHttpServer::send(socket,
                                 "HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                 "0\r\nConnection: close\r\n\r\n");
         },
         body, "", 1, "The requested URL returned error: 503; the file is taken from http://"},
        {"breaks that taking up again does not mend", breaking, body,
         "bytes=" + std::to_string(cut - 65536) + "-", 1, "; the file is taken from http://"},
        {"a mirror whose bytes before the break are not those held", breaking,
         letterPattern(body.size(), 'A'), "bytes=" + std::to_string(cut - 65536) + "-", 2,
         "the bytes before the part asked for are not those held from the host before; the file "
         "is fetched again from its first byte"},
        {"a mirror whose file has another length", breaking, body + "more",
         "bytes=" + std::to_string(cut - 65536) + "-", 2,
         "a part of a resource of 1000004 bytes instead of 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        firstServed = 0;
        const QTemporaryDir directory;
        const std::string target = directory.filePath(QStringLiteral("film.bin")).toStdString();
        RawHttpServer first(c.first);
        FaultyResource copy{c.mirrored, "\"m\""};
        RawHttpServer mirror([&copy](const auto& request, RawHttpServer::Socket socket) {
            copy.answer(request, socket);
        });
        const CapturedStderr errors;
        // The last argument lists the addresses tried after the first host; the length callback
        // accepts any length.
        FileFetch fetch("http://" + first.host() + "/film.bin", target, nullptr,
                        [](std::int64_t /*length*/) { return true; }, std::nullopt,
                        FileFetch::Completion::replace, {"http://" + mirror.host() + "/film.bin"});
        QuietProgress progress;
        fetch.complete(128, progress);
        // Whole, and of one host's file alone.
        EXPECT_TRUE(readFile(target) == c.mirrored)
            << "a file of " << readFile(target).size() << " bytes";
        // A finished fetch leaves no partial file beside the target.
        EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(target)));
        const auto requests = mirror.requests();
        // ASSERT rather than EXPECT, since the next line reads the first request of this list.
        ASSERT_EQ(requests.size(), c.mirrorRequests);
        EXPECT_EQ(requests.front().header("range"), c.range);
        // Another host's validators say nothing of the bytes held.
        EXPECT_EQ(requests.front().header("if-range"), "");
        // The log must name why the mirror was used, or why the bytes held were dropped.
        EXPECT_NE(errors.text().find(c.logged), std::string::npos) << errors.text();
    }
}

// A 404 answers for the file rather than showing a failing host. The mirror therefore receives no
// request, and the fetch fails with length -1.
TEST(MirroredFile, AFileThatTheFirstHostSaysItDoesNotHaveIsNotAskedOfTheNext) {
    RawHttpServer first([](const auto& /*request*/, RawHttpServer::Socket socket) {
        RawHttpServer::send(
            socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    RawHttpServer mirror([](const auto& /*request*/, RawHttpServer::Socket /*socket*/) {});
    const QTemporaryDir directory;
    const CapturedStderr errors;
    FileFetch fetch("http://" + first.host() + "/film.bin",
                    directory.filePath(QStringLiteral("film.bin")).toStdString(), nullptr,
                    [](std::int64_t /*length*/) { return true; }, std::nullopt,
                    FileFetch::Completion::replace, {"http://" + mirror.host() + "/film.bin"});
    EXPECT_EQ(fetch.length(), -1);
    ASSERT_TRUE(fetch.failure());
    EXPECT_TRUE(mirror.requests().empty());
}

}  // namespace
