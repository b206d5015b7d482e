#pragma once

#include <QProcess>
#include <memory>
#include <string>
#include <vector>

class NginxServer;

/// A static web server of a kind that studios publish with, started by a test on a free
/// loopback port over a folder, with the few lines of configuration a studio would write, run
/// as the invoking user where the server allows it; stopped when the object goes. Linux only.
class StaticHost {
  public:
    enum class Kind { nginx, apache, lighttpd, caddy, python };

    struct Description {
        Kind kind;
        /// For test names: letters only.
        const char* name;
        /// The Debian package that brings it.
        const char* package;
        /// Whether it answers a Range request with the range.
        bool servesRanges;
    };
    static const std::vector<Description>& kinds();
    /// Why the server cannot be started here (its program is missing), in one line; empty when
    /// it can.
    static std::string missing(const Description& kind);

    /// Serves `root` (a folder that every user may read). Throws std::runtime_error, with the
    /// server's own words, when it cannot be started.
    StaticHost(const Description& kind, std::string root, std::string scratch);
    ~StaticHost();
    StaticHost(const StaticHost&) = delete;
    StaticHost& operator=(const StaticHost&) = delete;

    /// "127.0.0.1:" and the port.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    /// Starts the server's program on `port_` and waits until the port answers.
    bool launch();
    void stop();
    /// The program and its arguments, after writing its configuration into the scratch folder.
    std::pair<QString, QStringList> command() const;

    Description kind_;
    std::string root_;
    std::string scratch_;
    int port_ = 0;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<QProcess> process_;
};
