#pragma once

#include <string>
#include <vector>

/// The update server's base URL (http or https, ending with "/"), as fixed when the program
/// was built.
std::string serverUrl();

/// The base URLs of the update server's mirrors, tried in order after `serverUrl`; none for a
/// build with one server.
std::vector<std::string> mirrorUrls();

/// The host of the server base URL, with its port when it names one.
std::string serverHost();
