/*
 * Fetches one HTTP or HTTPS resource into a string through libcurl's easy interface. CurlGlobal
 * pairs libcurl's process-wide set-up with its clean-up, and must exist before fetchToMemory runs.
 * fetchToMemory sets limits on protocols, redirects, connection time and stalls, then lets
 * writeBody append each received chunk to a Sink that refuses to grow past the caller's maxBytes.
 * An oversized body and every other failure become an HttpError naming the URL.
 */
#include "support/HttpFetch.h"

#include <curl/curl.h>

#include <array>
#include <memory>

namespace {

// A player on a slow line should still get through; a dead peer should not hang the wizard.
constexpr long connectTimeoutSeconds = 30;
// libcurl aborts a transfer that averages under one byte per second for sixty seconds.
constexpr long lowSpeedBytesPerSecond = 1;
constexpr long lowSpeedSeconds = 60;
constexpr long maxRedirects = 5;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct Sink {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<Sink*>(context);
    const std::size_t bytes = size * count;
    // Compared as a subtraction so that body.size() plus bytes cannot overflow; body never exceeds
    // maxBytes, so the difference cannot wrap. For example, maxBytes 100, body 90 and a 20-byte
    // chunk give 20 > 10, so the transfer is refused.
    if (bytes > sink.maxBytes - sink.body.size()) {
        sink.tooLarge = true;
        return 0;  // makes libcurl abort the transfer
    }
    sink.body.append(data, bytes);
    return bytes;
}

}  // namespace

CurlGlobal::CurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw HttpError("libcurl could not be initialised");
    }
}

CurlGlobal::~CurlGlobal() {
    curl_global_cleanup();
}

std::string fetchToMemory(const std::string& url, std::size_t maxBytes) {
    const EasyHandle easy(curl_easy_init());
    if (!easy) {
        throw HttpError("libcurl could not create a transfer handle");
    }
    Sink sink;
    sink.maxBytes = maxBytes;
    std::array<char, CURL_ERROR_SIZE> errorText{};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Redirects are held to the same two protocols.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
    // A status of 400 or above fails the transfer instead of returning the error page as the body.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    // Refuses up front when the server announces a larger size; writeBody catches bodies of
    // unannounced length.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText.data());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode result = curl_easy_perform(handle);
    // Checked before the result code, because a write callback returning 0 surfaces as a generic
    // write error.
    if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        throw HttpError(url + ": the response is larger than " + std::to_string(maxBytes) +
                        " bytes");
    }
    if (result != CURLE_OK) {
        const std::string reason =
            errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(result);
        throw HttpError(url + ": " + reason);
    }
    return std::move(sink.body);
}
