#include "support/HttpStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

HttpStream::HttpStream(const std::string& url) : url_(url) {
    checkUrl(url);
    const HttpSession& session = HttpSession::current();
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) {
        throw HttpError(url + ": libcurl could not create a transfer");
    }
    CURL* easy = easy_.get();
    const HttpSession::Limits& limits = session.limits();
    session.share(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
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
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpStream::receive);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpStream::receiveHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
        throw HttpError(url + ": libcurl could not start the transfer");
    }
    attached_ = true;
    while (!headersDone_ && !done_ && available() == 0) {
        pump();
    }
    if (done_ && result_ != CURLE_OK && available() == 0) {
        fail();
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
    HttpSession::current().countReceived(bytes);
    return bytes;
}

// libcurl's callback type fixes the parameters.
std::size_t HttpStream::receiveHeader(char* data,  // NOLINT(readability-non-const-parameter)
                                      std::size_t size, std::size_t count, void* self) {
    auto& stream = *static_cast<HttpStream*>(self);
    const std::size_t bytes = size * count;
    const bool blankLine =
        (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (blankLine) {
        long code = 0;
        curl_easy_getinfo(stream.easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        // Interim responses and redirects that libcurl follows come before the real headers.
        if (code / 100 != 1 && code / 100 != 3) {
            stream.headersDone_ = true;
        }
    }
    return bytes;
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
    throw HttpError(url_ + ": " + reason);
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
