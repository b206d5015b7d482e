// Transfers from a server that lies about ranges, breaks off on a kept-alive connection, or
// sends each request on to another host: whatever it sends, a file is installed whole and of
// one version, or not at all.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/ByteSource.h"
#include "support/CapturedOutput.h"
#include "support/Download.h"
#include "support/HttpSession.h"
#include "support/HttpStream.h"
#include "support/QuietProgress.h"
#include "support/RawHttpServer.h"
#include "support/RemoteArchive.h"
#include "support/ReplacingFile.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/ZipDirectory.h"

namespace {

/// A whole response: status line, headers (each ending with CR LF) and body.
std::string response(const std::string& status, const std::string& headers,
                     const std::string& body) {
    // Builds a whole response with Content-Length taken from the body, so the declared length
    // always matches the bytes sent even for the lying answers below. Each header passed in must
    // end with CR LF, because it is pasted in as it is. For example, response("200 OK", "", "abc")
    // gives "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc".
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "Connection: close\r\n\r\n" + body;
}

// The last byte is inclusive, as in HTTP: contentRange(1048576, 2097151, 2097152) gives
// "Content-Range: bytes 1048576-2097151/2097152\r\n", which names the second half of a 2 MiB file.
std::string contentRange(std::size_t first, std::size_t last, std::size_t total) {
    return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(total) + "\r\n";
}

/// Body bytes that the program has taken from servers so far.
std::uint64_t taken() {
    // The counter runs for the whole session, so tests record it before a transfer and compare the
    // difference afterwards.
    return HttpSession::current().bytesReceived();
}

// Each test gets a fresh temporary directory whose target file already holds "the old content". A
// refused transfer can then be shown to leave the installed file untouched.
class HostileTransfer : public testing::Test {
  protected:
    void SetUp() override {
        // Asserting here ends the test before anything is written if the temporary directory could
        // not be made.
        ASSERT_TRUE(directory_.isValid());
        writeFile(target_, "the old content");
    }

    std::string path(const std::string& name) const {
        return directory_.filePath(QString::fromStdString(name)).toStdString();
    }
    // ReplacingFile keeps its unfinished download beside the target, so a transfer that ends
    // either way must leave no file at this path.
    bool strayFiles() const { return std::filesystem::exists(ReplacingFile::partialPath(target_)); }

    // directory_ must stay declared before target_, because members are initialised in declaration
    // order and target_ calls path(), which reads directory_.
    QTemporaryDir directory_;
    const std::string target_ = path("music.ogg");
    // The captured text grows over the whole test, so each case reads only what follows a size
    // recorded before it.
    const CapturedStderr errors_;
};

// The first answer breaks off after `cut` bytes, and the second request resumes with If-Range.
// Each case lies in that second answer, and the file must end up as exactly one version: by
// trusting a 200, or by refusing a bad part and fetching the file again whole.
TEST_F(HostileTransfer, ALyingAnswerToAResumeStartsTheFileOverFromItsFirstByte) {
    // Both versions have the same size but different letters, so a file spliced from the two has
    // the right length yet cannot equal either version.
    const std::string v1 = letterPattern(2'097'152, 'a');
    const std::string v2 = letterPattern(2'097'152, 'A');
    // cut = 1048576 and size = 2097152. These are the numbers that appear in the expected log
    // lines.
    const std::size_t cut = v1.size() / 2;
    const std::size_t size = v1.size();
    // The second response, to "Range: bytes=CUT-" with "If-Range: "v1"".
    struct Case {
        const char* name;
        std::function<std::string()> lie;
        /// The file as the server holds it from the second request on.
        const std::string& now;
        /// Part of the error-log line; empty when the answer is taken as it is.
        std::string logged;
        // A refused answer leads to a third request for the whole file. Only the trusted 200 case
        // stops at two.
        std::size_t requests = 3;
    };
    const std::string boundary = "THIS_STRING_SEPARATES";
    const std::vector<Case> cases = {
        {"a multipart/byteranges body",
         [&] {
             return response("206 Partial Content",
                             "Content-Type: multipart/byteranges; boundary=" + boundary +
                                 "\r\nETag: \"v1\"\r\n",
                             "--" + boundary + "\r\nContent-Type: application/octet-stream\r\n" +
                                 contentRange(cut, size - 1, size) + "\r\n" + v1.substr(cut) +
                                 "\r\n--" + boundary + "--\r\n");
         },
         v1, "with a body of several parts, or of a part that it does not name"},
        {"a range from another byte",
         [&] {
             // The part starts 1000 bytes early, at 1047576. Appending it at `cut` would shift
             // every later byte.
             return response("206 Partial Content",
                             contentRange(cut - 1000, size - 1, size) + "ETag: \"v1\"\r\n",
                             v1.substr(cut - 1000));
         },
         v1, "with bytes 1047576 to 2097151 of 2097152"},
        {"a range that stops short",
         [&] {
             // The part ends at size - 2 and its body is one byte shorter, so the response is
             // self-consistent but leaves the file one byte short.
             return response("206 Partial Content",
                             contentRange(cut, size - 2, size) + "ETag: \"v1\"\r\n",
                             v1.substr(cut, size - cut - 1));
         },
         v1, "with bytes 1048576 to 2097150 of 2097152"},
        {"a range of a resource of another length",
         [&] {
             // The total is 2097252 (size + 100), with 100 extra bytes after the real tail, so the
             // part belongs to a resource of a different length.
             return response("206 Partial Content",
                             contentRange(cut, size + 99, size + 100) + "ETag: \"v1\"\r\n",
                             v1.substr(cut) + std::string(100, 'x'));
         },
         v1, "a part of a resource of 2097252 bytes instead of 2097152"},
        {"If-Range ignored: a part of the changed file",
         [&] {
             // The server serves v2 from the second request on, so the refetch must install v2
             // whole, with no v1 head left in front.
             return response("206 Partial Content",
                             contentRange(cut, size - 1, size) + "ETag: \"v2\"\r\n",
                             v2.substr(cut));
         },
         v2, R"(with a part of another version ("v2" instead of "v1"))"},
        {"the same bytes under another ETag, as another machine behind one name sends them",
         [&] {
             // Identical bytes are still refused, because only the ETag can show that both parts
             // came from one version.
             return response("206 Partial Content",
                             contentRange(cut, size - 1, size) + "ETag: \"v1-b\"\r\n",
                             v1.substr(cut));
         },
         v1, R"(with a part of another version ("v1-b" instead of "v1"))"},
        {"a part without a validator",
         [&] {
             return response("206 Partial Content", contentRange(cut, size - 1, size),
                             v1.substr(cut));
         },
         v1, "with a part of another version (none instead of \"v1\")"},
        {"the whole file (200), which replaces the part held",
         [&] { return response("200 OK", "ETag: \"v1\"\r\n", v1); }, v1, "", 2},
    };
    // Each case gets its own server and counters, so a request count or log line from one case
    // cannot pass for another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case installed over the target, so it is reset before each case.
        writeFile(target_, "the old content");
        FaultyResource first{v1, "\"v1\"", true, cut, 1};
        // Later requests get ETag "v1" only when the file stays v1. Otherwise they get "v2", which
        // matches the version actually served.
        FaultyResource later{c.now, c.now == v1 ? "\"v1\"" : "\"v2\""};
        int served = 0;
        // The request number picks the answer: 1 is the broken first transfer, 2 is the lie, and 3
        // on is an honest server holding c.now.
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            ++served;
            if (served == 1) {
                first.answer(request, socket);
            } else if (served == 2) {
                RawHttpServer::send(socket, c.lie());
            } else {
                later.answer(request, socket);
            }
        });
        const std::string address = "http://" + server.host() + "/music.ogg";
        // The log and byte counts are recorded here so that the checks below see only this case.
        const std::size_t logBefore = errors_.text().size();
        const std::uint64_t takenBefore = taken();
        QuietProgress progress;
        installFile(address, target_, 128, progress, nullptr);

        // The comparison uses == rather than EXPECT_EQ, so a failure prints the file's size
        // instead of two 2 MiB strings.
        EXPECT_TRUE(readFile(target_) == c.now)
            << "a file of " << readFile(target_).size() << " bytes, not the whole of one version";
        EXPECT_FALSE(strayFiles());
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        // Whatever the lie, the second request must be a resume from `cut`, guarded by If-Range on
        // the ETag of the first answer.
        EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(cut) + "-");
        EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
        const std::string log = errors_.text().substr(logBefore);
        if (c.logged.empty()) {
            EXPECT_EQ(log, "");
            // The accepted 200 counts cut bytes from the broken first answer plus the full body:
            // 1048576 + 2097152 = 3145728.
            EXPECT_EQ(taken() - takenBefore, cut + size);
            continue;
        }
        // Asked for again whole; nothing of the refused answer was taken.
        EXPECT_EQ(requests[2].header("range"), "");
        EXPECT_EQ(requests[2].header("if-range"), "");
        // The total is the same cut + size as in the accepted case. The refused answer must
        // therefore add no body bytes at all to the count.
        EXPECT_EQ(taken() - takenBefore, cut + size);
        // 1048576 is `cut`, the offset the resume asked from.
        EXPECT_NE(log.find("Refused: " + address +
                           ": the server answered the request for its bytes from 1048576 on "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.logged + "; the file is fetched again from its first byte"),
                  std::string::npos)
            << log;
    }
}

// Reads until the source returns zero, so whatever the source yields before its first zero is all
// that is returned.
std::string readAll(ByteSource& source) {
    std::string bytes;
    std::array<char, 4096> block{};
    while (const std::size_t count = source.read(block.data(), block.size())) {
        bytes.append(block.data(), count);
    }
    return bytes;
}

/// The first range of a "bytes=FIRST-LAST" or "bytes=FIRST-" request.
std::pair<std::size_t, std::size_t> askedRange(const std::string& header, std::size_t size) {
    // This assumes a dash is present. substr(6) skips "bytes=", and only the first range is read.
    const std::size_t dash = header.find('-');
    const std::size_t first = std::stoul(header.substr(6, dash - 6));
    const std::string last = header.substr(dash + 1);
    // An open-ended range runs to the last byte. With size 500, "bytes=100-" gives {100, 499} and
    // "bytes=100-199" gives {100, 199}.
    return {first, last.empty() ? size - 1 : std::stoul(last)};
}

// RemoteArchive reads the archive's end honestly, then asks for entry ranges. Whatever shape the
// answer to those takes, the reader must yield exactly the asked entries followed by the
// directory. If the archive changed, it must refuse the part and read the new archive whole.
TEST(HostileArchiveRanges, AnyOtherAnswerThanTheRangeAskedForEndsWithTheArchivesOwnBytes) {
    std::vector<ZipEntry> entries{{"data/", "", true}};
    // Forty stored entries of 20000 + 37 * i bytes each, so every entry starts at a different,
    // uneven offset.
    for (int i = 0; i < 40; ++i) {
        entries.push_back({"data/file" + std::to_string(i) + ".bin",
                           letterPattern(20'000 + static_cast<std::size_t>(i) * 37, 'a')});
    }
    const std::string archive = makeStoredZip(entries);
    const std::string changed = makeStoredZip({{"other.bin", letterPattern(300'000, 'A')}});
    const std::size_t size = archive.size();
    // locate finds where the central directory starts. The expected bytes of entries(10, 20) end
    // with everything from there on.
    const auto location = ZipDirectory::locate(archive, static_cast<std::int64_t>(size));
    ASSERT_TRUE(location);
    // The directory and the end records, which follow the entries that are asked for.
    const std::string directory = archive.substr(static_cast<std::size_t>(location->offset));
    // How the server answers a request for bytes FIRST to LAST of the archive, after its honest
    // answer to the request for the archive's end.
    struct Case {
        const char* name;
        std::function<std::string(std::size_t first, std::size_t last)> answer;
        // When true, requests without Range already get the changed archive, as a server would
        // after a replace.
        bool changedMeanwhile = false;
    };
    const std::vector<Case> cases = {
        {"the range asked for",
         [&](std::size_t first, std::size_t last) {
             return response("206 Partial Content",
                             contentRange(first, last, size) + "ETag: \"1\"\r\n",
                             archive.substr(first, last - first + 1));
         }},
        {"the whole archive (200)",
         [&](std::size_t /*first*/, std::size_t /*last*/) {
             return response("200 OK", "ETag: \"1\"\r\n", archive);
         }},
        {"the whole archive as a part (206)",
         [&](std::size_t /*first*/, std::size_t /*last*/) {
             return response("206 Partial Content",
                             contentRange(0, size - 1, size) + "ETag: \"1\"\r\n", archive);
         }},
        {"one part of a multipart/byteranges body",
         [&](std::size_t first, std::size_t last) {
             return response("206 Partial Content",
                             "Content-Type: multipart/byteranges; boundary=B\r\nETag: \"1\"\r\n",
                             "--B\r\n" + contentRange(first, last, size) + "\r\n" +
                                 archive.substr(first, last - first + 1) + "\r\n--B--\r\n");
         }},
        {"another part",
         [&](std::size_t first, std::size_t last) {
             // The part starts 100 bytes before the asked first byte, while the Content-Range
             // still states its true start.
             return response("206 Partial Content",
                             contentRange(first - 100, last, size) + "ETag: \"1\"\r\n",
                             archive.substr(first - 100, last - first + 101));
         }},
        {"two parts of a multipart/byteranges body",
         [&](std::size_t first, std::size_t last) {
             // For example, with first 100 and last 199, middle is 149, and the parts are bytes
             // 100-149 and 150-199.
             const std::size_t middle = first + (last - first) / 2;
             return response("206 Partial Content",
                             "Content-Type: multipart/byteranges; boundary=B\r\nETag: \"1\"\r\n",
                             "--B\r\n" + contentRange(first, middle, size) + "\r\n" +
                                 archive.substr(first, middle - first + 1) + "\r\n--B\r\n" +
                                 contentRange(middle + 1, last, size) + "\r\n" +
                                 archive.substr(middle + 1, last - middle) + "\r\n--B--\r\n");
         }},
        {"the same bytes under another ETag",
         [&](std::size_t first, std::size_t last) {
             return response("206 Partial Content",
                             contentRange(first, last, size) + "ETag: \"1-b\"\r\n",
                             archive.substr(first, last - first + 1));
         }},
        {"If-Range ignored: a part of the changed archive",
         [&](std::size_t first, std::size_t last) {
             // These are bytes at the asked offsets of other content, served under ETag "2" as if
             // the server had ignored If-Range.
             return response("206 Partial Content",
                             contentRange(first, last, size) + "ETag: \"2\"\r\n",
                             (changed + archive).substr(first, last - first + 1));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int served = 0;
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            ++served;
            const std::string range = request.header("range");
            // Requests without Range are the reader's fallback for the whole archive, answered
            // with whichever version the case holds.
            if (range.empty()) {
                RawHttpServer::send(socket, c.changedMeanwhile
                                                ? response("200 OK", "ETag: \"2\"\r\n", changed)
                                                : response("200 OK", "ETag: \"1\"\r\n", archive));
            } else if (served == 1) {
                FaultyResource{archive, "\"1\""}.answer(request, socket);
            } else {
                const auto [first, last] = askedRange(range, size);
                RawHttpServer::send(socket, c.answer(first, last));
            }
        });
        RemoteArchive remote("http://" + server.host() + "/game.zip");
        ASSERT_NE(remote.directory(), nullptr);
        const std::vector<ZipDirectoryEntry>& listed = remote.directory()->entries();
        // The expected stream is entry 10's offset up to the end of entry 20, then the directory.
        const auto from = static_cast<std::size_t>(listed.at(10).offset);
        const auto to = static_cast<std::size_t>(remote.directory()->end(20));
        if (c.changedMeanwhile) {
            // Nothing of the other archive is mixed in: it is read whole, as it now is.
            EXPECT_THROW(remote.entries(10, 20), ArchiveChanged);
            const auto whole = remote.whole();
            EXPECT_TRUE(readAll(*whole) == changed);
            continue;
        }
        const auto source = remote.entries(10, 20);
        EXPECT_TRUE(readAll(*source) == archive.substr(from, to - from) + directory);
        // from(30) must give everything from entry 30's offset to the archive's end, directory
        // included.
        const auto rest = remote.from(30);
        const auto restStart = static_cast<std::size_t>(listed.at(30).offset);
        EXPECT_TRUE(readAll(*rest) == archive.substr(restStart));
    }
}

// When the answer to the request for the end is not a single part at the end, no directory is
// built. The reader must still fetch the archive whole.
TEST(HostileArchiveRanges, AnAnswerToTheRequestForTheEndThatIsNotTheEndReadsTheArchiveWhole) {
    const std::string archive = makeStoredZip({{"a.bin", letterPattern(200'000, 'a')}});
    const std::size_t size = archive.size();
    struct Case {
        const char* name;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"a multipart/byteranges body",
         response("206 Partial Content", "Content-Type: multipart/byteranges; boundary=B\r\n",
                  "--B\r\n" + contentRange(size - 1000, size - 1, size) + "\r\n" +
                      archive.substr(size - 1000) + "\r\n--B--\r\n")},
        {"a part that is not the end",
         response("206 Partial Content", contentRange(0, 999, size), archive.substr(0, 1000))},
        {"the whole archive (200)", response("200 OK", "ETag: \"1\"\r\n", archive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&](const auto& request, RawHttpServer::Socket socket) {
            // Only ranged requests get the case's answer. The request for the whole archive is
            // always answered honestly.
            RawHttpServer::send(socket, request.header("range").empty()
                                            ? response("200 OK", "ETag: \"1\"\r\n", archive)
                                            : c.answer);
        });
        RemoteArchive remote("http://" + server.host() + "/game.zip");
        EXPECT_EQ(remote.directory(), nullptr);
        const auto whole = remote.whole();
        EXPECT_TRUE(readAll(*whole) == archive);
    }
}

// A 206 to a plain request is refused with HttpError. The old file and no partial must remain, and
// there must be no second request.
TEST_F(HostileTransfer, APartToARequestForTheWholeFileIsRefused) {
    const std::string body = letterPattern(100'000, 'a');
    RawHttpServer server([&](const auto& /*request*/, RawHttpServer::Socket socket) {
        RawHttpServer::send(socket, response("206 Partial Content",
                                             "Content-Type: multipart/byteranges; boundary=B\r\n",
                                             "--B\r\n\r\n" + body + "\r\n--B--\r\n"));
    });
    const std::string address = "http://" + server.host() + "/music.ogg";
    QuietProgress progress;
    try {
        installFile(address, target_, 128, progress, nullptr);
        // ADD_FAILURE rather than FAIL, so the file and request checks below still run when the
        // install wrongly succeeds.
        ADD_FAILURE() << "installed";
    } catch (const HttpError& error) {
        EXPECT_EQ(std::string(error.what()),
                  address +
                      ": the server answered the request for its bytes from 0 on with a "
                      "part of it (206) to a request for all of it");
    }
    EXPECT_EQ(readFile(target_), "the old content");
    EXPECT_FALSE(strayFiles());
    EXPECT_EQ(server.requests().size(), 1U);
}

// The small file leaves a kept-alive connection open, and the large file then breaks off on it.
// The same install call must resume over a new connection, which makes three requests and two
// connections.
TEST_F(HostileTransfer, ABreakOnAKeptAliveConnectionIsTakenUpInTheSameRun) {
    const std::string body = letterPattern(2'097'152, 'a');
    FaultyResource small{"version 1", "\"s\""};
    FaultyResource large{body, "\"v1\"", true, body.size() / 2, 1};
    small.keepAlive = true;
    large.keepAlive = true;
    RawHttpServer server(
        [&](const auto& request, RawHttpServer::Socket socket) {
            (request.path == "/version.txt" ? small : large).answer(request, socket);
        },
        true);
    const std::string base = "http://" + server.host() + "/";
    // The connection that the small file came over is the one that the large file breaks on.
    EXPECT_EQ(fetchToMemory(base + "version.txt", 100), "version 1");
    QuietProgress progress;
    installFile(base + "music.ogg", target_, 128, progress, nullptr);
    EXPECT_TRUE(readFile(target_) == body);
    EXPECT_FALSE(strayFiles());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3U);
    // The resume asks from the half that arrived before the break.
    EXPECT_EQ(requests[2].header("range"), "bytes=" + std::to_string(body.size() / 2) + "-");
    // There are two connections: the reused one that broke, and a fresh one for the resume.
    EXPECT_EQ(server.connections(), 2);
}

// The handler takes the request on the reused connection and never answers. The fetch must fail
// once the session's response timeout passes, and the message must state that limit in
// milliseconds.
TEST_F(HostileTransfer, AServerSilentOnAKeptAliveConnectionIsGivenUpAfterTheResponseTime) {
    FaultyResource small{"version 1", "\"s\""};
    small.keepAlive = true;
    std::mutex lock;
    std::condition_variable ended;
    bool testDone = false;
    RawHttpServer server(
        [&](const auto& request, RawHttpServer::Socket socket) {
            if (request.path == "/version.txt") {
                small.answer(request, socket);
                return;
            }
            // Takes the request and says nothing until the test is over.
            std::unique_lock wait(lock);
            // The predicate stops spurious wakeups from ending the silence. The 60 s cap bounds
            // the handler if the flag is never set.
            ended.wait_for(wait, std::chrono::seconds(60), [&] { return testDone; });
        },
        true);
    const std::string base = "http://" + server.host() + "/";
    EXPECT_EQ(fetchToMemory(base + "version.txt", 100), "version 1");
    const auto limit = HttpSession::current().limits().responseTimeout;
    try {
        fetchToMemory(base + "silent.txt", 100);
        ADD_FAILURE() << "fetched";
    } catch (const HttpError& error) {
        EXPECT_EQ(std::string(error.what()),
                  base + "silent.txt: the server did not start its response within " +
                      std::to_string(limit.count()) + " ms");
    }
    {
        // The flag is set under the lock before notifying, so the waiting handler sees it and
        // returns at once instead of waiting out the cap.
        const std::lock_guard done(lock);
        testDone = true;
    }
    ended.notify_all();
    // Only one connection was opened: the silent request went over the kept-alive connection of
    // the first fetch.
    EXPECT_EQ(server.connections(), 1);
}

// A release host that sends every request on to a short-lived signed address on another host.
TEST_F(HostileTransfer, ARedirectToAnotherHostsSignedAddressIsFollowedWithTheRangeKept) {
    // Storage breaks off after `cut` bytes. The resume must reach storage through the release
    // host's redirect with the same range.
    const std::string body = letterPattern(2'097'152, 'a');
    const std::size_t cut = body.size() / 2;
    FaultyResource stored{body, "\"r1\"", true, cut, 1};
    RawHttpServer storage(
        [&](const auto& request, RawHttpServer::Socket socket) { stored.answer(request, socket); });
    // The signed path, query and percent escape included, must reach storage exactly as given in
    // both requests.
    const std::string signedPath = "/b/music.ogg?Expires=1999999999&Signature=ab%2Bc";
    RawHttpServer release([&](const auto& /*request*/, RawHttpServer::Socket socket) {
        RawHttpServer::send(
            socket,
            response("302 Found", "Location: http://" + storage.host() + signedPath + "\r\n", ""));
    });
    QuietProgress progress;
    const std::uint64_t takenBefore = taken();
    installFile("http://" + release.host() + "/music.ogg", target_, 128, progress, nullptr);

    EXPECT_TRUE(readFile(target_) == body);
    EXPECT_FALSE(strayFiles());
    // Taken up where it broke: no byte twice.
    EXPECT_EQ(taken() - takenBefore, body.size());
    const auto asked = storage.requests();
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0].path, signedPath);
    EXPECT_EQ(asked[1].path, signedPath);
    EXPECT_EQ(asked[1].header("range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(asked[1].header("if-range"), "\"r1\"");
    // Each request, including the resume, starts at the release host and is redirected, so release
    // sees two requests.
    EXPECT_EQ(release.requests().size(), 2U);
}

}  // namespace
