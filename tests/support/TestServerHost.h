#pragma once

#include <string>

/// Points the program's server base URL at the given host (with port) for this test binary.
void setServerHostForTests(std::string host);
