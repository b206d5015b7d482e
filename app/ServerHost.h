#pragma once

#include <string>

/// The update server's base URL (http or https, ending with "/"), as fixed when the program
/// was built.
std::string serverUrl();

/// The host of the server base URL, with its port when it names one.
std::string serverHost();
