// Test binaries link this unit instead of the program's own built-in key, so that each test
// can trust a key it made itself, or none.

#include "support/TestTrustedKey.h"

#include <mutex>

#include "app/TrustedKey.h"

namespace {
std::mutex keyLock;
std::string& testKey() {
    static std::string key;
    return key;
}
}  // namespace

void setTrustedKeyForTests(std::string key) {
    const std::scoped_lock lock(keyLock);
    testKey() = std::move(key);
}

std::string trustedKey() {
    const std::scoped_lock lock(keyLock);
    return testKey();
}
