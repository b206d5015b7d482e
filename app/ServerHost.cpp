#include "app/ServerHost.h"

std::string serverUrl() {
    return UPDATER_SERVER_URL;
}

std::string serverHost() {
    const std::string url = serverUrl();
    const std::size_t start = url.find("://") + 3;
    return url.substr(start, url.find('/', start) - start);
}
