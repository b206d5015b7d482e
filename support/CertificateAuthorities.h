#pragma once

#include <string>

/// A PEM file of certificate authorities that an HTTPS server's certificate may be signed by
/// instead of the system's; empty for the system's own store alone. Fixed where the program is
/// linked: the program's configuration names none, and a test binary names the authority that
/// only its own servers use.
std::string extraCertificateAuthorities();
