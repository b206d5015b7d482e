#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/ByteSource.h"
#include "support/Transfer.h"

/// The body of one HTTP(S) resource, read in blocks as it arrives.
///
/// libcurl pushes data through a callback; this turns it round so that the caller pulls. The
/// transfer is paused while enough unread data waits, so memory stays bounded however fast the
/// server sends.
class HttpStream : public Transfer, public ByteSource {
  public:
    static void checkUrl(const std::string& address) { Transfer::checkUrl(address); }

    /// Connects and waits for the response's headers. Throws HttpError when the address is not
    /// a URL, the server cannot be reached, does not start its response in time, or the
    /// response is an error with no body.
    explicit HttpStream(const HttpRequest& request);
    explicit HttpStream(const std::string& url);

    /// Sends `request` and returns at once: the response comes in whenever the thread's
    /// transfers run, and its reader calls `waitForHeaders` first. Throws HttpError when the
    /// address is not a URL.
    static std::unique_ptr<HttpStream> sent(const HttpRequest& request);

    /// Reads up to `size` bytes into `buffer` and returns their number, 0 at the end of the
    /// body. Returns fewer than `size` only at the end, so a body of n bytes arrives in exactly
    /// ceil(n / size) reads. Throws HttpError when the transfer fails; the bytes received
    /// before the failure are delivered first.
    std::size_t read(char* buffer, std::size_t size) override;
    /// Reads what has arrived, up to `size` bytes, waiting only while nothing has; 0 at the end
    /// of the body. Throws as `read` does.
    std::size_t readSome(char* buffer, std::size_t size);

  protected:
    struct Sent {};
    HttpStream(const HttpRequest& request, Sent /*unused*/) : Transfer(request) {}

    std::size_t consume(const char* data, std::size_t size) override;

  private:
    std::size_t available() const { return buffer_.size() - head_; }
    /// Reads into `buffer` what waits in ours, then what arrives, until `size` bytes (`whole`)
    /// or any at all have come, or the body ends.
    std::size_t fill(char* buffer, std::size_t size, bool whole);

    std::vector<char> buffer_;
    std::size_t head_ = 0;
    // While a reader waits, the bytes go straight into its buffer, without a stop in ours.
    char* target_ = nullptr;
    std::size_t targetRoom_ = 0;
    std::size_t targetFilled_ = 0;
};

/// Fetches a whole resource into memory. Throws HttpError when the transfer fails, takes longer
/// than `deadline` (zero for no bound), or the body would exceed maxBytes.
std::string fetchToMemory(const std::string& url, std::size_t maxBytes,
                          std::chrono::seconds deadline = std::chrono::seconds{0});
