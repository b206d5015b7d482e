#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Why something failed, in words a player understands: the engine's messages carry the
/// library's wording and the addresses, which the error log keeps. Unknown messages come back
/// as they are.
std::string plainReason(std::string_view message);

/// A section's first failure (`cause`: what failed, ": ", the engine's message) in one line:
/// the file, relative to the install directory `instdir`, then the plain reason.
std::string plainFailure(std::string_view cause, std::string_view instdir);

/// What the installation page says at the end of a run in which sections failed: each one with
/// its first cause in one line, then that the next run takes up where this one stopped and
/// that the error log (`errorLog`, relative to the install directory) keeps the details. Each
/// entry of `failed` is a section's name and its first cause.
std::string failureSummary(const std::vector<std::pair<std::string, std::string>>& failed,
                           std::string_view instdir, std::string_view errorLog);
