// The program as the desktop tests run it: they serve the update tree on a free port, which
// this build of the program reads from UPDATER_TEST_HOST. The program itself reads nothing.

#include <cstdlib>

#include "app/ServerHost.h"

std::string serverHost() {
    const char* host = std::getenv("UPDATER_TEST_HOST");
    return host != nullptr ? host : "127.0.0.1:9";
}

std::string serverUrl() {
    return "http://" + serverHost() + "/qzr/downloads_public/updater/";
}
