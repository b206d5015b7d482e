#pragma once

#include <string>

/// The studio's minisign public key (the base64 line "RW..."), as fixed when the program was
/// built; empty when the update server is not signed.
std::string trustedKey();
