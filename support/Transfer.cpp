#include "support/Transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "support/HttpSession.h"
#include "support/SystemProxy.h"

namespace {

// libcurl's own receive buffer: larger reads mean fewer calls per megabyte.
constexpr long receiveBufferBytes = 256L * 1024;
// Longest single wait for the network; libcurl's own time-outs end a dead transfer.
constexpr int pollMilliseconds = 1000;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isHttps(std::string_view url) {
    return url.size() >= 8 && sameName(url.substr(0, 8), "https://");
}

std::int64_t number(std::string_view text) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

}  // namespace

void Transfer::checkUrl(const std::string& address) {
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
        throw HttpError("libcurl could not create a URL parser");
    }
    // No default scheme: a bare name or path is not an address.
    const CURLUcode result = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
    if (result != CURLUE_OK) {
        throw HttpError("not a URL: \"" + address + "\": " + curl_url_strerror(result));
    }
}

Transfer::Transfer(const HttpRequest& request) : url_(request.url) {
    checkUrl(request.url);
    session_ = &HttpSession::current();
    multi_ = session_->multi();
    easy_ = session_->takeEasy();
    if (!easy_) {
        throw HttpError(url_ + ": libcurl could not create a transfer");
    }
    configure(request);
    if (curl_multi_add_handle(multi_, easy_.get()) != CURLM_OK) {
        throw HttpError(url_ + ": libcurl could not start the transfer");
    }
    attached_ = true;
    started_ = std::chrono::steady_clock::now();
}

Transfer::~Transfer() {
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_.get());
    }
    // A paused handle still holds bytes of its response: it is not used again.
    if (easy_ && !paused_) {
        session_->giveBack(std::move(easy_));
    }
}

void Transfer::configure(const HttpRequest& request) {
    CURL* easy = easy_.get();
    const HttpSession::Limits& limits = session_->limits();
    session_->share(easy);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // What was asked for over HTTPS is never taken from a plain HTTP address it redirects to.
    https_ = isHttps(request.url);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https_ ? "https" : "http,https");
    // The server's certificate must lead to an authority of the system's (libcurl's bundle of
    // the distribution; on Windows, the system's own store) and name the host.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
#if defined(_WIN32) && defined(CURLSSLOPT_NATIVE_CA)
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    // libcurl reads the proxy variables itself; the system's own settings are read here.
    if (const std::optional<ProxySetting> proxy = systemProxy(https_ ? "https" : "http")) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy->proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy->noProxy.c_str());
    }
    if (const std::string authorities = HttpSession::current().trustedAlso();
        !authorities.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str());  // libcurl copies the text
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, limits.maxRedirects);
    // An error response is a failed transfer, never a file.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    if (request.deadline.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(request.deadline.count()));
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // A validator asks for a range even from the first byte: the answer tells whether the
    // resource is still the one it came from.
    if (request.from > 0 || request.to >= 0 || request.last > 0 || !request.ifRange.empty()) {
        std::string range = request.last > 0 ? "-" + std::to_string(request.last)
                                             : std::to_string(request.from) + "-";
        if (request.last == 0 && request.to >= 0) {
            range += std::to_string(request.to);
        }
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // libcurl copies the text
        if (!request.ifRange.empty()) {
            const std::string header = "If-Range: " + request.ifRange;
            requestHeaders_.reset(curl_slist_append(nullptr, header.c_str()));
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders_.get());
        }
    }
}

// The server must start its response within the session's response time once connected;
// the connection itself has libcurl's connect time-out.
void Transfer::waitForHeaders(const std::function<void()>& between) {
    const auto limit = HttpSession::current().limits().responseTimeout;
    bool bodyArrived = false;
    while (!headersDone_ && !done_) {
        pump(true);
        if (between) {
            between();
        }
        const std::chrono::microseconds reached = reachedAfter();
        if (reached.count() <= 0 || headersDone_ || done_) {
            continue;
        }
        const auto connected = started_ + reached;
        if (std::chrono::steady_clock::now() - connected > limit) {
            timedOut_ = true;
            done_ = true;
            result_ = CURLE_OPERATION_TIMEDOUT;
            std::snprintf(errorText_.data(), errorText_.size(),
                          "the server did not start its response within %lld ms",
                          static_cast<long long>(limit.count()));
            curl_multi_remove_handle(multi_, easy_.get());
            attached_ = false;
        }
    }
    curl_off_t received = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    bodyArrived = received > 0;
    // Bytes that came before a failure are the body's: its reader gets them, then the failure.
    if (failed() && !bodyArrived) {
        throw failure();
    }
}

std::int64_t Transfer::contentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

bool Transfer::partial() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code == 206;
}

std::int64_t Transfer::bodyStart() const {
    return partial() && rangeStart_ > 0 ? rangeStart_ : 0;
}

std::int64_t Transfer::resourceLength() const {
    return partial() ? rangeTotal_ : contentLength();
}

std::optional<Transfer::ContentRange> Transfer::contentRange() const {
    if (!partial() || multipart_ || rangeStart_ < 0 || rangeEnd_ < rangeStart_) {
        return std::nullopt;
    }
    return ContentRange{rangeStart_, rangeEnd_, rangeTotal_};
}

std::string Transfer::validator() const {
    // A weak ETag names equal meaning, not equal bytes: it cannot vouch for a range.
    if (!etag_.empty() && !etag_.starts_with("W/")) {
        return etag_;
    }
    return lastModified_;
}

HttpError Transfer::failure() const {
    if (https_ && result_ == CURLE_UNSUPPORTED_PROTOCOL && !isHttps(location_)) {
        return HttpError(url_ + ": the HTTPS address redirects to the address " + location_ +
                         ", which is not HTTPS; the redirect is refused");
    }
    const std::string reason =
        errorText_[0] != '\0' ? std::string(errorText_.data()) : curl_easy_strerror(result_);
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return HttpError(url_ + ": " + reason, transient(), code != 0);
}

void Transfer::pump(bool wait) {
    if (paused_) {
        paused_ = false;
        // May hand over the bytes held back at once, from inside this call.
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_, &running);
    if (performed != CURLM_OK) {
        done_ = true;
        result_ = CURLE_FAILED_INIT;
        std::snprintf(errorText_.data(), errorText_.size(), "%s", curl_multi_strerror(performed));
        return;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer != nullptr) {
            transfer->done_ = true;
            transfer->result_ = message->data.result;
        }
    }
    // A paused transfer's socket is not watched: waiting then would sleep the whole timeout.
    if (wait && !done_ && !paused_ && running > 0) {
        curl_multi_poll(multi_, nullptr, 0, pollMilliseconds, nullptr);
    }
}

void Transfer::unpause() {
    if (paused_) {
        paused_ = false;
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
}

void Transfer::abandon() {
    if (attached_) {
        curl_multi_remove_handle(multi_, easy_.get());
        attached_ = false;
    }
    done_ = true;
}

std::size_t Transfer::receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t taken = transfer.consume(data, size * count);
    if (taken == CURL_WRITEFUNC_PAUSE) {
        // libcurl keeps these bytes and hands them over again after the pause.
        transfer.paused_ = true;
    } else {
        HttpSession::current().countReceived(taken);
    }
    return taken;
}

// libcurl's callback type fixes the parameters.
std::size_t Transfer::receiveHeader(char* data,  // NOLINT(readability-non-const-parameter)
                                    std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(transfer.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        // Interim responses and redirects that libcurl follows come before the real headers;
        // an error response ends the transfer as a failure, never as a body.
        if (code / 100 != 1 && code / 100 != 3 && code < 400) {
            transfer.headersDone_ = true;
        }
    } else {
        transfer.takeHeader(line);
    }
    return bytes;
}

void Transfer::takeHeader(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        location_.clear();
        etag_.clear();
        lastModified_.clear();
        rangeStart_ = -1;
        rangeEnd_ = -1;
        rangeTotal_ = -1;
        multipart_ = false;
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameName(name, "Location")) {
        location_ = value;
    } else if (sameName(name, "ETag")) {
        etag_ = value;
    } else if (sameName(name, "Last-Modified")) {
        lastModified_ = value;
    } else if (sameName(name, "Content-Range") && value.starts_with("bytes ")) {
        // "bytes FIRST-LAST/TOTAL"; TOTAL may be "*".
        const std::string_view range = value.substr(6);
        const std::size_t dash = range.find('-');
        const std::size_t slash = range.find('/');
        if (dash != std::string_view::npos && slash != std::string_view::npos && dash < slash) {
            rangeStart_ = number(range.substr(0, dash));
            rangeEnd_ = number(range.substr(dash + 1, slash - dash - 1));
            rangeTotal_ = number(range.substr(slash + 1));
        }
    } else if (sameName(name, "Content-Type")) {
        // Several ranges in one body, each with headers of its own: never a file's bytes.
        multipart_ = value.size() >= 10 && sameName(value.substr(0, 10), "multipart/");
    }
}

std::chrono::microseconds Transfer::reachedAfter() const {
    // A connection taken from the cache was never connected by this transfer: its connect
    // time stays 0. The request goes out once the transfer has a connection, new or kept.
    curl_off_t connected = 0;
    curl_off_t requested = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy_.get(), CURLINFO_PRETRANSFER_TIME_T, &requested);
    return std::chrono::microseconds(std::max(connected, requested));
}

bool Transfer::transient() const {
    if (timedOut_) {
        return true;
    }
    switch (result_) {
        case CURLE_HTTP_RETURNED_ERROR: {
            long code = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
            return code >= 500;
        }
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_OPERATION_TIMEDOUT: {
            // Only a server that was reached can be asked again for the rest.
            long code = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
            return code > 0 || reachedAfter().count() > 0;
        }
        default:
            return false;
    }
}
