#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// A transfer that failed: a text that is not a URL, a server out of reach, an error response,
/// a broken or stalled transfer, or a body larger than the caller allows.
class HttpError : public std::runtime_error {
  public:
    explicit HttpError(const std::string& message, bool transient = false)
        : std::runtime_error(message), transient_(transient) {}

    /// Whether the server was reached and the transfer broke on the way (a reset, a time-out,
    /// a stall, a server error): trying again may get the rest.
    bool transient() const { return transient_; }

  private:
    bool transient_;
};

/// What to ask the server for.
struct HttpRequest {
    std::string url;
    /// The body from this byte on (a Range request); 0 asks for all of it.
    std::int64_t from = 0;
    /// With `from`: the validator (an ETag or a Last-Modified date) of the bytes already held.
    /// A server whose resource has changed since sends the whole body instead of the range.
    std::string ifRange;
    /// The whole transfer fails once it takes longer than this; zero for no limit.
    std::chrono::seconds deadline{0};
};

/// The body of one HTTP(S) resource, read in blocks as it arrives.
///
/// libcurl pushes data through a callback; this turns it round so that the caller pulls. The
/// transfer is paused while enough unread data waits, so memory stays bounded however fast the
/// server sends. Made and used on one thread at a time; needs the process's HttpSession.
class HttpStream {
  public:
    /// Checks that `address` is an absolute URL; throws HttpError when it is not.
    static void checkUrl(const std::string& address);

    /// Connects and waits for the response's headers. Throws HttpError when the address is not
    /// a URL, the server cannot be reached, does not start its response in time, or the
    /// response is an error with no body.
    explicit HttpStream(const HttpRequest& request);
    explicit HttpStream(const std::string& url);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    /// Reads up to `size` bytes into `buffer` and returns their number, 0 at the end of the
    /// body. Returns fewer than `size` only at the end, so a body of n bytes arrives in exactly
    /// ceil(n / size) reads. Throws HttpError when the transfer fails; the bytes received
    /// before the failure are delivered first.
    std::size_t read(char* buffer, std::size_t size);

    /// The length of the body that the server reports, or -1 when it reports none.
    std::int64_t contentLength() const;
    /// Where the body starts in the resource: the range's first byte when the server answered
    /// a Range request with that range, otherwise 0 (the body is the whole resource).
    std::int64_t bodyStart() const { return bodyStart_; }
    /// The length of the whole resource, or -1 when the server reports none.
    std::int64_t resourceLength() const;
    /// What identifies this version of the resource for a later Range request: its ETag
    /// (a strong one), else its Last-Modified date, else nothing.
    std::string validator() const;

  private:
    struct EasyDeleter {
        void operator()(CURL* transfer) const { curl_easy_cleanup(transfer); }
    };
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* self);

    std::size_t available() const { return buffer_.size() - head_; }
    void configure(const HttpRequest& request);
    void waitForHeaders();
    void takeHeader(std::string_view line);
    /// Lets libcurl run until `wanted` bytes wait unread or the transfer has ended.
    void fill(std::size_t wanted);
    void pump();
    [[noreturn]] void fail() const;
    bool transient() const;

    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    std::string url_;
    std::unique_ptr<curl_slist, SlistDeleter> requestHeaders_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    bool attached_ = false;
    std::array<char, CURL_ERROR_SIZE> errorText_{};
    std::vector<char> buffer_;
    std::size_t head_ = 0;
    bool paused_ = false;
    bool headersDone_ = false;
    bool done_ = false;
    bool timedOut_ = false;
    CURLcode result_ = CURLE_OK;
    std::chrono::steady_clock::time_point started_;
    // Of the final response; reset by every status line, so a redirect's headers do not count.
    std::string etag_;
    std::string lastModified_;
    std::int64_t rangeStart_ = -1;
    std::int64_t rangeTotal_ = -1;
    std::int64_t bodyStart_ = 0;
};

/// Fetches a whole resource into memory. Throws HttpError when the transfer fails or the body
/// would exceed maxBytes.
std::string fetchToMemory(const std::string& url, std::size_t maxBytes);
