#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// libcurl's set-up for the whole process and what every transfer of a run shares: one cache
/// of open connections (and of host names), and the limits that keep a dead or stalled server
/// from hanging the program. One instance lives in the entry routine, made before any other
/// thread starts.
class HttpSession {
  public:
    struct Limits {
        /// A player on a slow line should still get through.
        std::chrono::seconds connectTimeout{30};
        /// A transfer slower than this many bytes per second on average over `lowSpeedTime`
        /// is given up: a server that trickles cannot hold the updater for ever.
        long lowSpeedBytesPerSecond = 1024;
        std::chrono::seconds lowSpeedTime{60};
        /// A connected server that does not start its response within this time has failed.
        std::chrono::milliseconds responseTimeout{30000};
        long maxRedirects = 5;
        /// A broken download is taken up again this many times, after a pause that starts at
        /// `retryPause` and doubles each time.
        int retries = 3;
        std::chrono::milliseconds retryPause{1000};
        /// The longest that the transfer of one of the server's small files (the version file,
        /// the section list and files, the end notes, the banners, the release manifest) may
        /// take, whatever its pace.
        std::chrono::seconds smallFileDeadline{300};
    };

    explicit HttpSession(Limits limits);
    HttpSession() : HttpSession(Limits{}) {}
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    /// The session of the process; throws HttpError when there is none.
    static HttpSession& current();

    const Limits& limits() const { return limits_; }
    /// Trusts the certificate authorities of this PEM file for HTTPS servers as well as the
    /// system's own; empty for the system's alone (as the program runs). For a test's own
    /// servers, whose authority no system knows.
    void trustAlso(std::string authorities);
    std::string trustedAlso() const;
    /// Attaches a transfer to the shared caches.
    void share(CURL* transfer) const;
    /// Body bytes received by every transfer of the process so far; the window shows the
    /// installation's share and its rate.
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    void countReceived(std::size_t bytes) { bytesReceived_ += bytes; }
    /// The calling thread's multi handle: every transfer of a thread runs on it, so that one
    /// set-up serves them all and several can be under way at once.
    CURLM* multi();

    struct EasyDeleter {
        void operator()(CURL* transfer) const { curl_easy_cleanup(transfer); }
    };
    using Easy = std::unique_ptr<CURL, EasyDeleter>;
    /// A transfer handle for the calling thread with libcurl's default options: one that an
    /// earlier transfer of the thread gave back when there is one, so that a run of many
    /// small files does not set up and tear down libcurl's buffers for each. Null when libcurl
    /// cannot make one.
    Easy takeEasy();
    /// Takes back a handle of the calling thread's that no multi handle holds any more.
    void giveBack(Easy transfer);

  private:
    struct ShareDeleter {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    struct ThreadHandles {
        std::unique_ptr<CURLM, MultiDeleter> multi;
        std::vector<Easy> idle;
    };

    ThreadHandles& threadHandles();

    static void lock(CURL* transfer, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* transfer, curl_lock_data data, void* self);

    static HttpSession* current_;

    Limits limits_;
    mutable std::mutex trustLock_;
    std::string trustedAlso_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
    std::atomic<std::uint64_t> bytesReceived_{0};
    // Kept until the session ends: threads are few, and a later one may take a finished
    // one's id and with it its handles.
    std::mutex threadsLock_;
    std::map<std::thread::id, ThreadHandles> threads_;
};
