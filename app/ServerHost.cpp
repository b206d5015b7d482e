/*
 * Gives the build-time server URL and mirror list, and derives the host from the URL.
 */
#include "app/ServerHost.h"

#include <algorithm>

std::string serverUrl() {
    return UPDATER_SERVER_URL;
}

std::vector<std::string> mirrorUrls() {
    std::vector<std::string> urls;
    const std::string text = UPDATER_SERVER_MIRRORS;
    for (std::size_t start = 0; start < text.size();) {
        // Splits on spaces and skips empty pieces, so "a  b" yields "a" and "b".
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            urls.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return urls;
}

std::string serverHost() {
    const std::string url = serverUrl();
    // The host ends at the first "/" after "://", or at the string's end when there is none.
    const std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}
