/*
 * Checks HttpStream against a local TestHttpServer: whole-block reads, large bodies across pauses,
 * redirect limits, and failures that name the address and reason. Further tests cover bodies cut
 * off or stalled after some bytes, readSome handing over what has arrived, one connection reused
 * for several transfers, proxy variables, and fetchToMemory's size limit. Each test registers
 * paths on server_ and opens one stream per address. The tests drain each stream until a read
 * returns zero.
 */
#include "support/HttpStream.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/HttpSession.h"
#include "support/TestHttpServer.h"

namespace {

// Seeded mt19937 output keeps only its low byte, so the same seed always gives the same body to
// compare against.
std::string bytes(std::size_t count, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string text(count, '\0');
    for (char& c : text) {
        c = static_cast<char>(random());
    }
    return text;
}

// Reads the whole body in blocks of `block` bytes and returns the size of every read.
std::vector<std::size_t> readAll(HttpStream& stream, std::string& body, std::size_t block) {
    std::vector<std::size_t> sizes;
    std::string buffer(block, '\0');
    std::size_t count = 0;
    do {
        count = stream.read(buffer.data(), block);
        sizes.push_back(count);
        body.append(buffer.data(), count);
    } while (count > 0);
    return sizes;
}

class HttpStreamTest : public testing::Test {
  protected:
    std::string url(const std::string& path) const { return "http://" + server_.host() + path; }

    TestHttpServer server_;
};

TEST_F(HttpStreamTest, FillsEveryBlockButTheLast) {
    // Chunks of 777 bytes and a body over the pause threshold: blocks still come out full.
    struct Case {
        std::size_t size;
        bool chunked;
        std::vector<std::size_t> reads;
    };
    // With 2500 bytes in 1024-byte blocks, there are two full blocks, then 2500 - 2048 = 452, then
    // the ending zero.
    const std::vector<Case> cases = {
        {0, false, {0}},
        {1, false, {1, 0}},
        {1024, false, {1024, 0}},
        {2500, true, {1024, 1024, 452, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, chunked " << c.chunked);
        const std::string body = bytes(c.size);
        const std::string path = "/file" + std::to_string(c.size);
        if (c.chunked) {
            server_.serveChunked(path, body);
        } else {
            server_.serve(path, body);
        }
        HttpStream stream(url(path));
        std::string received;
        EXPECT_EQ(readAll(stream, received, 1024), c.reads);
        EXPECT_TRUE(received == body);
        // A chunked response has no Content-Length, so the stream reports -1.
        EXPECT_EQ(stream.contentLength(), c.chunked ? -1 : static_cast<std::int64_t>(c.size));
    }
}

TEST_F(HttpStreamTest, LargeBodyArrivesWholeThroughPauses) {
    const std::string body = bytes(5'000'000, 7);
    server_.serve("/large", body);
    server_.serveChunked("/large-chunked", body);
    for (const char* path : {"/large", "/large-chunked"}) {
        SCOPED_TRACE(path);
        const std::uint64_t before = HttpSession::current().bytesReceived();
        HttpStream stream(url(path));
        std::string received;
        const std::vector<std::size_t> reads = readAll(stream, received, 1024);
        // 5000000 / 1024 = 4882 full blocks, then one of 832 bytes, then the zero read, for 4884
        // reads.
        EXPECT_EQ(reads.size(), 5'000'000 / 1024 + 2);
        EXPECT_TRUE(received == body);
        // Bytes held back by a pause and handed over again count once.
        EXPECT_EQ(HttpSession::current().bytesReceived() - before, body.size());
    }
}

TEST_F(HttpStreamTest, FollowsRedirectsUpToALimit) {
    server_.serve("/target", "arrived");
    server_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/target");
    });
    // A redirect to itself never ends, so opening the stream must throw an error that mentions
    // redirects.
    server_.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/loop");
    });
    HttpStream moved(url("/moved"));
    std::string body;
    readAll(moved, body, 1024);
    EXPECT_EQ(body, "arrived");
    try {
        HttpStream loop(url("/loop"));
        // Reaching this line means the constructor returned, which means the loop was followed
        // without error.
        FAIL() << "a redirect loop was followed";
    } catch (const HttpError& error) {
        EXPECT_NE(std::string(error.what()).find("redirects"), std::string::npos) << error.what();
    }
}

TEST_F(HttpStreamTest, FailuresOfTheConnection) {
    // Each address fails when the stream opens; the message names the address and the reason.
    server_.server().Get("/broken-server", [](const httplib::Request&, httplib::Response& r) {
        r.status = 500;
        r.set_content("oops", "text/plain");
    });
    struct Case {
        std::string address;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"nonsense", "not a URL"},
        {"", "not a URL"},
        {"http://", "not a URL"},
        {url("/missing"), "404"},
        {url("/broken-server"), "500"},
        {"http://" + refusingHost() + "/file", "Failed to connect"},
        // Only the web's protocols: a section file must not make the program read local files.
        {"file:///etc/hostname", "Protocol \"file\" not supported"},
        {"ftp://" + server_.host() + "/file", "Protocol \"ftp\" not supported"},
        // https is allowed: this fails in the TLS handshake with a server that speaks plain HTTP.
        {"https://" + server_.host() + "/file", "SSL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        try {
            HttpStream stream(c.address);
            std::string body;
            readAll(stream, body, 1024);
            ADD_FAILURE() << "no failure";
        } catch (const HttpError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find(c.address), std::string::npos) << message;
        }
    }
}

TEST_F(HttpStreamTest, BrokenAndStalledBodiesFailAfterTheirBytes) {
    // libcurl judges the speed over the last few seconds: a body that stalls at its start is
    // given up soonest.
    const std::string body = bytes(100'000);
    server_.serveBroken("/broken", body, 50'000);
    server_.serveStalled("/stalled", body, 0);
    // The broken body stops after 50000 bytes and the stalled one after none. Exactly those bytes
    // must be handed over before the error.
    for (const auto& [path, sent] : {std::pair{"/broken", 50'000}, std::pair{"/stalled", 0}}) {
        SCOPED_TRACE(path);
        HttpStream stream(url(path));
        // The length comes from the response headers, so it is known even though the body never
        // completes.
        EXPECT_EQ(stream.contentLength(), 100'000);
        std::string received;
        try {
            readAll(stream, received, 1024);
            ADD_FAILURE() << "the transfer ended as if complete";
        } catch (const HttpError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        EXPECT_TRUE(received == body.substr(0, sent));
    }
}

TEST_F(HttpStreamTest, ReadingSomeHandsOverWhatHasArrivedWithoutWaitingForMore) {
    const std::string body = bytes(100'000);
    server_.serveStalled("/stalled", body, 30'000);
    HttpStream stream(url("/stalled"));
    // The buffer of 1 MiB is far larger than the 30000 bytes sent, so short counts show readSome
    // returns without filling it.
    std::vector<char> block(std::size_t{1} << 20);
    std::string received;
    while (received.size() < 30'000) {
        const std::size_t count = stream.readSome(block.data(), block.size());
        ASSERT_GT(count, 0U);
        received.append(block.data(), count);
    }
    // The server holds back the rest: what came was handed over while the transfer went on.
    EXPECT_FALSE(stream.done());
    EXPECT_TRUE(received == body.substr(0, 30'000));
    // The server never sends the rest, so draining must end with an HttpError, not a clean zero.
    EXPECT_THROW(
        {
            while (stream.readSome(block.data(), block.size()) > 0) {
            }
        },
        HttpError);
}

TEST_F(HttpStreamTest, ReusesTheConnectionAcrossTransfers) {
    std::mutex mutex;
    std::set<int> clientPorts;
    // Ports are gathered under a mutex because the handler runs on the server's threads. One port
    // across three streams means one connection.
    server_.server().Get("/port", [&](const httplib::Request& request, httplib::Response& r) {
        const std::scoped_lock lock(mutex);
        clientPorts.insert(request.remote_port);
        r.set_content("ok", "text/plain");
    });
    for (int i = 0; i < 3; ++i) {
        HttpStream stream(url("/port"));
        std::string body;
        readAll(stream, body, 1024);
        EXPECT_EQ(body, "ok");
    }
    const std::scoped_lock lock(mutex);
    EXPECT_EQ(clientPorts.size(), 1U);
}

TEST_F(HttpStreamTest, HonoursTheProxyVariables) {
    // The test server plays the proxy: it receives the whole address as the request target.
    server_.server().Get(R"(.*)", [](const httplib::Request& request, httplib::Response& r) {
        r.set_content("proxied " + request.target, "text/plain");
    });
    const std::string proxy = "http://" + server_.host();
    // no_proxy is cleared in both spellings so no exclusion can bypass the proxy. The .invalid
    // host cannot resolve, so a body can only come through the proxy.
    qputenv("http_proxy", QByteArray::fromStdString(proxy));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    std::string body;
    {
        HttpStream stream("http://updates.invalid/file.txt");
        readAll(stream, body, 1024);
    }
    // The variable is cleared after the stream's scope, so later tests in the process connect
    // directly.
    qunsetenv("http_proxy");
    EXPECT_EQ(body, "proxied http://updates.invalid/file.txt");
}

TEST_F(HttpStreamTest, FetchToMemoryKeepsToItsLimit) {
    server_.serve("/small", "0123456789");
    // A body of exactly the limit is accepted. With a limit of 9, the same 10 bytes throw.
    EXPECT_EQ(fetchToMemory(url("/small"), 10), "0123456789");
    EXPECT_THROW(fetchToMemory(url("/small"), 9), HttpError);
}

}  // namespace
