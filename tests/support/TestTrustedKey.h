#pragma once

#include <string>

/// Sets the public key that the program trusts in this test binary; empty (the start) for an
/// unsigned server.
void setTrustedKeyForTests(std::string key);
