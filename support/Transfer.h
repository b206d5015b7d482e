#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/HttpSession.h"

/// A transfer that failed: a text that is not a URL, a server out of reach, an error response,
/// a broken or stalled transfer, or a body larger than the caller allows.
class HttpError : public std::runtime_error {
  public:
    explicit HttpError(const std::string& message, bool transient = false, bool answered = true)
        : std::runtime_error(message), transient_(transient), answered_(answered) {}

    /// Whether the server was reached and the transfer broke on the way (a reset, a time-out,
    /// a stall, a server error): trying again may get the rest.
    bool transient() const { return transient_; }
    /// Whether an HTTP response came at all: false when the server could not be reached, or
    /// took the request and never answered it (refused, no such name, timed out, TLS failed,
    /// the connection reset).
    bool answered() const { return answered_; }

  private:
    bool transient_;
    bool answered_;
};

/// What to ask the server for.
struct HttpRequest {
    std::string url;
    /// The body from this byte on (a Range request); 0 asks for all of it.
    std::int64_t from = 0;
    /// With `from`: the validator (an ETag or a Last-Modified date) of the bytes already held.
    /// A server whose resource has changed since sends the whole body instead of the range.
    std::string ifRange;
    /// With `from`: the last byte wanted; -1 for up to the end.
    std::int64_t to = -1;
    /// Instead of `from` and `to`: the resource's last this many bytes.
    std::int64_t last = 0;
    /// The whole transfer fails once it takes longer than this; zero for no limit.
    std::chrono::seconds deadline{0};
};

/// One HTTP(S) request and its response, run by libcurl on the calling thread's multi handle
/// together with every other transfer of that thread: while one of them is waited for, the
/// others go on. What becomes of the body is the subclass's business.
///
/// Made, used and destroyed on one thread; needs the process's HttpSession.
class Transfer {
  public:
    /// Checks that `address` is an absolute URL; throws HttpError when it is not.
    static void checkUrl(const std::string& address);

    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    /// Waits until the response's headers are in or the transfer has ended, and throws
    /// HttpError when it ended without a byte of body: the server cannot be reached, does not
    /// start its response in time, or answers with an error. Calls `between`, when given, each
    /// time the thread's transfers have run.
    void waitForHeaders(const std::function<void()>& between = {});

    bool headersDone() const { return headersDone_; }
    /// Whether libcurl has ended the transfer, well or not.
    bool done() const { return done_; }
    bool failed() const { return done_ && result_ != CURLE_OK; }

    /// The length of the body that the server reports, or -1 when it reports none.
    std::int64_t contentLength() const;
    /// Whether the server answered with a part of the resource (206).
    bool partial() const;
    /// Where the body starts in the resource: the range's first byte when the server answered
    /// a Range request with that range, otherwise 0 (the body is the whole resource).
    std::int64_t bodyStart() const;
    /// The length of the whole resource, or -1 when the server reports none.
    std::int64_t resourceLength() const;
    /// What a 206 response says it holds: bytes `first` to `last` of a resource of `total`
    /// bytes (-1 when it does not say).
    struct ContentRange {
        std::int64_t first = -1;
        std::int64_t last = -1;
        std::int64_t total = -1;
    };
    /// The one part that a 206 response holds; none for any other response, and for a 206
    /// whose body is several parts (multipart/byteranges) or that names no range.
    std::optional<ContentRange> contentRange() const;
    /// What identifies this version of the resource for a later Range request: its ETag
    /// (a strong one), else its Last-Modified date, else nothing.
    std::string validator() const;
    const std::string& url() const { return url_; }

    /// The failure of a transfer that has ended badly, as an exception.
    HttpError failure() const;

  protected:
    /// Starts `request`; the transfer runs whenever the thread's transfers are pumped.
    explicit Transfer(const HttpRequest& request);

    /// Takes body bytes; returns `size`, or CURL_WRITEFUNC_PAUSE to hold the transfer until
    /// `unpause`, or anything else to end it with an error.
    virtual std::size_t consume(const char* data, std::size_t size) = 0;

    /// Lets libcurl run every transfer of this thread once; with `wait`, first waits up to a
    /// second for the network when nothing is ready.
    void pump(bool wait);
    void unpause();
    bool paused() const { return paused_; }
    /// Ends the transfer from the program's side: its body is not wanted.
    void abandon();

  private:
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* self);
    void configure(const HttpRequest& request);
    void takeHeader(std::string_view line);
    /// How long after the start the server was reached: the request could go out on a
    /// connection, a new one or one kept from an earlier transfer; zero until then.
    std::chrono::microseconds reachedAfter() const;
    bool transient() const;

    std::string url_;
    HttpSession* session_ = nullptr;
    CURLM* multi_ = nullptr;
    std::unique_ptr<CURL, HttpSession::EasyDeleter> easy_;
    std::unique_ptr<curl_slist, SlistDeleter> requestHeaders_;
    bool attached_ = false;
    std::array<char, CURL_ERROR_SIZE> errorText_{};
    bool paused_ = false;
    bool headersDone_ = false;
    bool done_ = false;
    bool timedOut_ = false;
    CURLcode result_ = CURLE_OK;
    std::chrono::steady_clock::time_point started_;
    bool https_ = false;
    // Where the last redirect led, as its Location header says.
    std::string location_;
    // Of the final response; reset by every status line, so a redirect's headers do not count.
    std::string etag_;
    std::string lastModified_;
    std::int64_t rangeStart_ = -1;
    std::int64_t rangeEnd_ = -1;
    std::int64_t rangeTotal_ = -1;
    bool multipart_ = false;
};
