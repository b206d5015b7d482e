#pragma once

#include <string>

/// The update server's host, with an optional port, as fixed when the program was built.
std::string serverHost();
