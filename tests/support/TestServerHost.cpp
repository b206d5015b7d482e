// Test binaries link this unit instead of the program's own built-in host, so that the server
// base URL names the test's loopback server.

#include "support/TestServerHost.h"

#include <mutex>

#include "app/ServerHost.h"

namespace {
std::mutex hostLock;
std::string& testHost() {
    static std::string host = "127.0.0.1:9";  // the discard port: nothing answers there
    return host;
}
}  // namespace

void setServerHostForTests(std::string host) {
    const std::scoped_lock lock(hostLock);
    testHost() = std::move(host);
}

std::string serverHost() {
    const std::scoped_lock lock(hostLock);
    return testHost();
}
