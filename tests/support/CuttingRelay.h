#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

/// A relay on a free loopback port in front of a loopback server, as the network between a
/// player and a host: it carries each connection's bytes both ways, counts those that reach
/// the client, and on request breaks the traffic off in the middle of a response, once, or for
/// good, as a host that goes down does. Linux only.
class CuttingRelay {
  public:
    /// Relays to `target`, "127.0.0.1:PORT".
    explicit CuttingRelay(std::string target);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    /// "127.0.0.1:" and the port it listens on.
    std::string host() const;
    /// Bytes carried to clients so far.
    std::uint64_t carried() const { return carried_; }
    /// Bytes carried to clients so far in answer to requests for `path` (the request line's
    /// path, as sent), headers and all.
    std::uint64_t carriedFor(const std::string& path) const;
    /// Once `bytes` more have reached clients, drops every connection open then; later ones are
    /// relayed as before. With `forGood`, it takes no connection after that either: the port
    /// refuses them.
    void cutAfter(std::uint64_t bytes, bool forGood = false);
    /// Whether an armed cut has happened.
    bool cut() const { return cutDone_; }

  private:
    void run();

    std::string target_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<std::uint64_t> carried_{0};
    std::mutex cutLock_;
    // Carried bytes at which the cut comes; 0: none armed.
    std::uint64_t cutAt_ = 0;
    bool forGood_ = false;
    std::atomic<bool> cutDone_{false};
    mutable std::mutex countLock_;
    std::map<std::string, std::uint64_t> carriedFor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
