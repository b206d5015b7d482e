#include "support/HttpStream.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "support/HttpSession.h"

namespace {

// While this much waits unread the transfer is paused; it resumes once the reader has taken
// what it needs. Large enough that the pauses cost nothing measurable, small enough that a
// fast server cannot fill memory.
constexpr std::size_t pauseAbove = std::size_t{1} << 20;
// libcurl's own receive buffer: larger reads mean fewer calls per megabyte.
constexpr long receiveBufferBytes = 256L * 1024;
// Longest single wait for the network; libcurl's own time-outs end a dead transfer.
constexpr int pollMilliseconds = 1000;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

void HttpStream::checkUrl(const std::string& address) {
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

HttpStream::HttpStream(const HttpRequest& request) : url_(request.url) {
    checkUrl(request.url);
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) {
        throw HttpError(url_ + ": libcurl could not create a transfer");
    }
    configure(request);
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
        throw HttpError(url_ + ": libcurl could not start the transfer");
    }
    attached_ = true;
    started_ = std::chrono::steady_clock::now();
    waitForHeaders();
    if (done_ && result_ != CURLE_OK && available() == 0) {
        fail();
    }
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code == 206 && rangeStart_ >= 0) {
        bodyStart_ = rangeStart_;
    }
}

HttpStream::HttpStream(const std::string& url)
    : HttpStream([&url] {
          HttpRequest request;
          request.url = url;
          return request;
      }()) {}

void HttpStream::configure(const HttpRequest& request) {
    CURL* easy = easy_.get();
    const HttpSession& session = HttpSession::current();
    const HttpSession::Limits& limits = session.limits();
    session.share(easy);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpStream::receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpStream::receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (request.from > 0) {
        const std::string range = std::to_string(request.from) + "-";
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
void HttpStream::waitForHeaders() {
    const auto limit = HttpSession::current().limits().responseTimeout;
    while (!headersDone_ && !done_ && available() == 0) {
        pump();
        curl_off_t connectMicroseconds = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
        if (connectMicroseconds <= 0 || headersDone_ || done_) {
            continue;
        }
        const auto connected = started_ + std::chrono::microseconds(connectMicroseconds);
        if (std::chrono::steady_clock::now() - connected > limit) {
            timedOut_ = true;
            done_ = true;
            result_ = CURLE_OPERATION_TIMEDOUT;
            std::snprintf(errorText_.data(), errorText_.size(),
                          "the server did not start its response within %lld ms",
                          static_cast<long long>(limit.count()));
        }
    }
}

HttpStream::~HttpStream() {
    if (attached_) {
        curl_multi_remove_handle(multi_.get(), easy_.get());
    }
}

std::size_t HttpStream::read(char* buffer, std::size_t size) {
    if (available() < size) {
        fill(size);
    }
    const std::size_t count = std::min(size, available());
    if (count == 0) {
        if (result_ != CURLE_OK) {
            fail();
        }
        return 0;
    }
    std::memcpy(buffer, buffer_.data() + head_, count);
    head_ += count;
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
    return count;
}

std::int64_t HttpStream::contentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        return -1;
    }
    return length;
}

std::int64_t HttpStream::resourceLength() const {
    if (bodyStart_ > 0) {
        return rangeTotal_;
    }
    return contentLength();
}

std::string HttpStream::validator() const {
    // A weak ETag names equal meaning, not equal bytes: it cannot vouch for a range.
    if (!etag_.empty() && !etag_.starts_with("W/")) {
        return etag_;
    }
    return lastModified_;
}

std::size_t HttpStream::receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& stream = *static_cast<HttpStream*>(self);
    const std::size_t bytes = size * count;
    if (stream.available() >= pauseAbove) {
        // libcurl keeps these bytes and hands them over again after the pause.
        stream.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (stream.head_ > 0 && stream.head_ >= stream.buffer_.size() / 2) {
        stream.buffer_.erase(stream.buffer_.begin(),
                             stream.buffer_.begin() + static_cast<std::ptrdiff_t>(stream.head_));
        stream.head_ = 0;
    }
    stream.buffer_.insert(stream.buffer_.end(), data, data + bytes);
    return bytes;
}

// libcurl's callback type fixes the parameters.
std::size_t HttpStream::receiveHeader(char* data,  // NOLINT(readability-non-const-parameter)
                                      std::size_t size, std::size_t count, void* self) {
    auto& stream = *static_cast<HttpStream*>(self);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(stream.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        // Interim responses and redirects that libcurl follows come before the real headers.
        if (code / 100 != 1 && code / 100 != 3) {
            stream.headersDone_ = true;
        }
    } else {
        stream.takeHeader(line);
    }
    return bytes;
}

namespace {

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

std::int64_t number(std::string_view text) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

}  // namespace

void HttpStream::takeHeader(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        etag_.clear();
        lastModified_.clear();
        rangeStart_ = -1;
        rangeTotal_ = -1;
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameName(name, "ETag")) {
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
            rangeTotal_ = number(range.substr(slash + 1));
        }
    }
}

void HttpStream::fill(std::size_t wanted) {
    while (available() < wanted && !done_) {
        pump();
    }
}

void HttpStream::pump() {
    if (paused_) {
        paused_ = false;
        // May hand over the bytes held back at once, from inside this call.
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    int running = 0;
    const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
    if (performed != CURLM_OK) {
        done_ = true;
        result_ = CURLE_FAILED_INIT;
        std::snprintf(errorText_.data(), errorText_.size(), "%s", curl_multi_strerror(performed));
        return;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
            done_ = true;
            result_ = message->data.result;
        }
    }
    // A paused transfer's socket is not watched: waiting then would sleep the whole timeout.
    if (!done_ && !paused_ && running > 0) {
        curl_multi_poll(multi_.get(), nullptr, 0, pollMilliseconds, nullptr);
    }
}

void HttpStream::fail() const {
    const std::string reason =
        errorText_[0] != '\0' ? std::string(errorText_.data()) : curl_easy_strerror(result_);
    throw HttpError(url_ + ": " + reason, transient());
}

bool HttpStream::transient() const {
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
            curl_off_t connectMicroseconds = 0;
            curl_easy_getinfo(easy_.get(), CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
            return connectMicroseconds > 0;
        }
        default:
            return false;
    }
}

std::string fetchToMemory(const std::string& url, std::size_t maxBytes) {
    HttpStream stream(url);
    std::string body;
    std::array<char, std::size_t{64} * 1024> block{};
    while (const std::size_t count = stream.read(block.data(), block.size())) {
        if (count > maxBytes - body.size()) {
            throw HttpError(url + ": the response is larger than " + std::to_string(maxBytes) +
                            " bytes");
        }
        body.append(block.data(), count);
    }
    return body;
}
