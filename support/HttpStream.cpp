/*
 * Turns libcurl's pushed data into reads that the caller pulls. A read first copies what waits in
 * buffer_ and then points target_ at the caller's buffer while pumping the transfer. consume then
 * writes arriving bytes straight into target_, and sends any overflow to buffer_. With no reader
 * waiting and a mebibyte unread, consume pauses the transfer. fetchToMemory reads a whole body in
 * 64 KiB blocks and stops at maxBytes.
 */
#include "support/HttpStream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// While this much waits unread the transfer is paused; it resumes once the reader has taken
// what it needs. Large enough that the pauses cost nothing measurable, small enough that a
// fast server cannot fill memory.
constexpr std::size_t pauseAbove = std::size_t{1} << 20;

HttpRequest requestFor(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

}  // namespace

HttpStream::HttpStream(const HttpRequest& request) : Transfer(request) {
    waitForHeaders();
}

HttpStream::HttpStream(const std::string& url) : HttpStream(requestFor(url)) {}

std::unique_ptr<HttpStream> HttpStream::sent(const HttpRequest& request) {
    // Skips waitForHeaders, so the reader must call it before reading.
    return std::unique_ptr<HttpStream>(new HttpStream(request, Sent{}));
}

std::size_t HttpStream::read(char* buffer, std::size_t size) {
    return fill(buffer, size, true);
}

std::size_t HttpStream::readSome(char* buffer, std::size_t size) {
    return fill(buffer, size, false);
}

std::size_t HttpStream::fill(char* buffer, std::size_t size, bool whole) {
    std::size_t count = std::min(size, available());
    if (count > 0) {
        std::memcpy(buffer, buffer_.data() + head_, count);
        head_ += count;
        // Once everything is drained, the vector is emptied so that later bytes start again at
        // offset 0.
        if (head_ == buffer_.size()) {
            buffer_.clear();
            head_ = 0;
        }
    }
    // read pumps until the caller's buffer is full, while readSome pumps only when nothing was
    // copied. With 30 bytes waiting, readSome(100) returns 30 at once, and read(100) waits for 70
    // more.
    if (count < size && (whole || count == 0)) {
        // Ours is empty now: what comes next goes into the reader's buffer.
        target_ = buffer + count;
        targetRoom_ = size - count;
        targetFilled_ = 0;
        // Whatever happens in the transfers, no later byte is written into this buffer.
        const struct Untarget {
            char*& target;
            ~Untarget() { target = nullptr; }
        } untarget{target_};
        while (targetFilled_ < targetRoom_ && (whole || targetFilled_ == 0) && !done()) {
            pump(true);
        }
        count += targetFilled_;
    }
    // A failure surfaces only once nothing is left to hand over, so bytes that arrived before it
    // are delivered first.
    if (count == 0 && failed()) {
        throw failure();
    }
    return count;
}

std::size_t HttpStream::consume(const char* data, std::size_t size) {
    const std::size_t whole = size;
    // Returns the full size even after a direct copy, since libcurl treats any other count as an
    // error.
    if (target_ != nullptr && targetFilled_ < targetRoom_) {
        const std::size_t direct = std::min(size, targetRoom_ - targetFilled_);
        std::memcpy(target_ + targetFilled_, data, direct);
        targetFilled_ += direct;
        data += direct;
        size -= direct;
        if (size == 0) {
            return whole;
        }
    } else if (available() >= pauseAbove) {
        // libcurl hands the same data again when the transfer resumes, so nothing is lost.
        return CURL_WRITEFUNC_PAUSE;
    }
    // Drops the consumed prefix once it is at least half the vector, so the buffer does not grow
    // for ever. With size 1000 and head 600, those 600 bytes are erased before appending.
    if (head_ > 0 && head_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return whole;
}

std::string fetchToMemory(const std::string& url, std::size_t maxBytes,
                          std::chrono::seconds deadline) {
    HttpRequest request;
    request.url = url;
    request.deadline = deadline;
    HttpStream stream(request);
    const auto tooLarge = [&] {
        return HttpError(url + ": the response is larger than " + std::to_string(maxBytes) +
                         " bytes");
    };
    if (stream.contentLength() > static_cast<std::int64_t>(maxBytes)) {
        throw tooLarge();
    }
    std::string body;
    std::array<char, std::size_t{64} * 1024> block{};
    while (const std::size_t count = stream.read(block.data(), block.size())) {
        // Same overflow-safe comparison as a running total would need: body.size() never exceeds
        // maxBytes.
        if (count > maxBytes - body.size()) {
            throw tooLarge();
        }
        body.append(block.data(), count);
    }
    return body;
}
