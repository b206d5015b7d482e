#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "support/Sockets.h"

/// An HTTP server on a free loopback port, run on a thread of its own for one test.
class TestHttpServer {
  public:
    TestHttpServer();
    /// On the loopback port `port` (that a process before this one may have used).
    explicit TestHttpServer(int port);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    /// Serves `body` at `path` with the given content type.
    void serve(const std::string& path, std::string body,
               const std::string& contentType = "application/octet-stream");
    /// Serves `body` at `path` in chunks, without announcing its length.
    void serveChunked(const std::string& path, std::string body);
    /// Announces `body`'s length at `path`, sends its first `sent` bytes and drops the
    /// connection.
    void serveBroken(const std::string& path, std::string body, std::size_t sent);
    /// Announces `body`'s length at `path`, with a validator that a later request can take the
    /// rest by, sends its first `sent` bytes and then nothing more until the server stops.
    void serveStalled(const std::string& path, std::string body, std::size_t sent);
    /// "127.0.0.1:" and the port.
    std::string host() const;
    httplib::Server& server() { return server_; }

  private:
    void run();

    httplib::Server server_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// A loopback address on which nothing listens: connections to it are refused at once.
std::string refusingHost();

/// A loopback port that takes every connection (the system completes it and keeps the request)
/// and never answers: a server that hangs.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    /// "127.0.0.1:" and the port.
    std::string host() const;

  private:
    SocketLibrary sockets_;
    OwnedSocket socket_;
    int port_ = 0;
};
