#pragma once

#include <string>

/// Points the program's server base URL at the given host (with port) for this test binary:
/// http://HOST/qzr/downloads_public/updater/.
void setServerHostForTests(std::string host);

/// Points the server base URL at a whole URL instead; empty goes back to the host's.
void setServerUrlForTests(std::string url);
