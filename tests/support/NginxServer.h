#pragma once

#include <string>

/// nginx on a free loopback port, run as the invoking user over a folder of the test's, with
/// its configuration, pid file and logs in a scratch folder; stopped when the object goes.
/// Linux only: the Windows build's tests do not start servers of their own.
class NginxServer {
  public:
    struct Options {
        /// Serves TLS with this certificate chain and key (PEM files) when set.
        std::string certificate;
        std::string key;
        /// Lines added to the server block as they are.
        std::string serverLines;
    };

    /// Serves `root` (a folder). Throws std::runtime_error when nginx cannot be started.
    NginxServer(std::string root, std::string scratch, const Options& options);
    NginxServer(std::string root, std::string scratch)
        : NginxServer(std::move(root), std::move(scratch), Options{}) {}
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    /// "127.0.0.1:" and the port.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    /// The request lines nginx logged so far, one a line ("GET /path HTTP/1.1").
    std::string requests() const;
    /// Whether nginx logs `request` within a few seconds: it logs a request once the response
    /// has gone, which may be after the client has it.
    bool logs(const std::string& request) const;

  private:
    bool launch(const Options& options);
    void stop() const;

    std::string root_;
    std::string scratch_;
    int port_ = 0;
};

/// A loopback port that was free a moment ago.
int freeLoopbackPort();
