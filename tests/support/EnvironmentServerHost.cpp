// The program as the desktop tests run it: they serve the update tree on a free port, which
// this build of the program reads from UPDATER_TEST_HOST. The program itself reads nothing.

#include <algorithm>
#include <cstdlib>

#include "app/ServerHost.h"

namespace {

// UPDATER_TEST_HOST: the server's host, and its mirrors' after it, separated by commas.
std::vector<std::string> hosts() {
    const char* value = std::getenv("UPDATER_TEST_HOST");
    const std::string text = value != nullptr && *value != '\0' ? value : "127.0.0.1:9";
    std::vector<std::string> all;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        all.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return all;
}

std::string urlOf(const std::string& host) {
    return "http://" + host + "/qzr/downloads_public/updater/";
}

}  // namespace

std::string serverHost() {
    return hosts().front();
}

std::string serverUrl() {
    return urlOf(serverHost());
}

std::vector<std::string> mirrorUrls() {
    std::vector<std::string> urls;
    const std::vector<std::string> all = hosts();
    for (std::size_t i = 1; i < all.size(); ++i) {
        urls.push_back(urlOf(all[i]));
    }
    return urls;
}
