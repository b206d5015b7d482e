#include "support/HttpSession.h"

#include <cstddef>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "support/HttpStream.h"

namespace {

// Handles kept for reuse per thread: as many as a thread has transfers under way at once.
constexpr std::size_t idleEasyHandles = 16;

// Idle connections kept open per thread. libcurl's default keeps four per transfer still on the
// multi handle, so whenever the look ahead runs dry (a section's end, a line that stops it) it
// closes all but a few, and the next files pay a new connection each: over a slow link, one
// round trip or more per file.
constexpr long keptConnections = 16;

// libcurl takes its receive buffer (a quarter of a megabyte here) at the start of every transfer
// and frees it at the end. With glibc's own thresholds, the freed memory goes back to the system
// and comes again, zeroed page by page, for the next transfer: thousands of small files pay
// for it thousands of times. The heap keeps that much memory instead.
void keepTransferBuffers() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

}  // namespace

HttpSession* HttpSession::current_ = nullptr;

HttpSession::HttpSession(Limits limits) : limits_(limits) {
    if (current_ != nullptr) {
        throw HttpError("the HTTP session is already set up");
    }
    keepTransferBuffers();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw HttpError("libcurl could not be initialised");
    }
    share_.reset(curl_share_init());
    if (!share_) {
        curl_global_cleanup();
        throw HttpError("libcurl could not create the shared connection cache");
    }
    // The GUI thread and the installation's worker both transfer files, one after the other.
    curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, &HttpSession::lock);
    curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, &HttpSession::unlock);
    curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    current_ = this;
}

HttpSession::~HttpSession() {
    current_ = nullptr;
    threads_.clear();
    share_.reset();
    curl_global_cleanup();
}

void HttpSession::trustAlso(std::string authorities) {
    const std::scoped_lock lock(trustLock_);
    trustedAlso_ = std::move(authorities);
}

std::string HttpSession::trustedAlso() const {
    const std::scoped_lock lock(trustLock_);
    return trustedAlso_;
}

HttpSession& HttpSession::current() {
    if (current_ == nullptr) {
        throw HttpError("the HTTP session is not set up");
    }
    return *current_;
}

void HttpSession::share(CURL* transfer) const {
    curl_easy_setopt(transfer, CURLOPT_SHARE, share_.get());
}

HttpSession::ThreadHandles& HttpSession::threadHandles() {
    const std::lock_guard lock(threadsLock_);
    return threads_[std::this_thread::get_id()];
}

CURLM* HttpSession::multi() {
    ThreadHandles& handles = threadHandles();
    if (!handles.multi) {
        handles.multi.reset(curl_multi_init());
        if (!handles.multi) {
            throw HttpError("libcurl could not create a multi handle");
        }
        curl_multi_setopt(handles.multi.get(), CURLMOPT_MAXCONNECTS, keptConnections);
    }
    return handles.multi.get();
}

HttpSession::Easy HttpSession::takeEasy() {
    ThreadHandles& handles = threadHandles();
    if (handles.idle.empty()) {
        return Easy(curl_easy_init());
    }
    Easy transfer = std::move(handles.idle.back());
    handles.idle.pop_back();
    return transfer;
}

void HttpSession::giveBack(Easy transfer) {
    ThreadHandles& handles = threadHandles();
    if (handles.idle.size() < idleEasyHandles) {
        // Back to the defaults; the connections stay in the shared cache, the buffers here.
        curl_easy_reset(transfer.get());
        handles.idle.push_back(std::move(transfer));
    }
}

void HttpSession::lock(CURL* /*transfer*/, curl_lock_data data, curl_lock_access /*access*/,
                       void* self) {
    static_cast<HttpSession*>(self)->locks_.at(data).lock();
}

void HttpSession::unlock(CURL* /*transfer*/, curl_lock_data data, void* self) {
    static_cast<HttpSession*>(self)->locks_.at(data).unlock();
}
