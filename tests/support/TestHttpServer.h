#pragma once

#include <httplib.h>

#include <string>
#include <thread>

/// An HTTP server on a free loopback port, run on a thread of its own for one test.
class TestHttpServer {
  public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    /// Serves `body` at `path` with the given content type.
    void serve(const std::string& path, std::string body,
               const std::string& contentType = "application/octet-stream");
    /// "127.0.0.1:" and the port.
    std::string host() const;
    httplib::Server& server() { return server_; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

/// A loopback address on which nothing listens: connections to it are refused at once.
std::string refusingHost();
