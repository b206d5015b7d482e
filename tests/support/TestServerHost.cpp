// Test binaries link this unit instead of the program's own built-in server configuration, so
// that the server base URL names the test's loopback server.

#include "support/TestServerHost.h"

#include <mutex>

#include "app/ServerHost.h"

namespace {
std::mutex hostLock;
struct Configuration {
    std::string host = "127.0.0.1:9";  // the discard port: nothing answers there
    std::string url;
};
Configuration& configuration() {
    static Configuration values;
    return values;
}
}  // namespace

void setServerHostForTests(std::string host) {
    const std::scoped_lock lock(hostLock);
    configuration().host = std::move(host);
}

void setServerUrlForTests(std::string url) {
    const std::scoped_lock lock(hostLock);
    configuration().url = std::move(url);
}

std::string serverUrl() {
    const std::scoped_lock lock(hostLock);
    const Configuration& values = configuration();
    return values.url.empty() ? "http://" + values.host + "/qzr/downloads_public/updater/"
                              : values.url;
}

std::vector<std::string> mirrorUrls() {
    return {};
}

std::string serverHost() {
    const std::string url = serverUrl();
    const std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}
