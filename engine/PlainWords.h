#pragma once

#include <string>
#include <string_view>

/// Why something failed, in words a player understands: the engine's messages carry the
/// library's wording and the addresses, which the error log keeps. Unknown messages come back
/// as they are.
std::string plainReason(std::string_view message);

/// A section's first failure (`cause`: what failed, ": ", the engine's message) in one line:
/// the file, relative to the install directory `instdir`, then the plain reason.
std::string plainFailure(std::string_view cause, std::string_view instdir);
