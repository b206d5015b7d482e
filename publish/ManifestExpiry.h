#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The manifest's line "expires SECONDS", right after its header: the Unix time (UTC, in
/// decimal) from which updaters refuse the release, so that nobody can serve an old signed
/// release for ever. Manifests written before the line existed do not have it.
struct ManifestExpiry {
    static constexpr std::string_view keyword = "expires";

    /// The time of the line, when the line after the header is an expires line.
    std::optional<std::int64_t> expires;
    /// The expires line is there but its number is not a time.
    bool malformed = false;
    /// The manifest without its expires line.
    std::string records;

    /// Reads the expires line of a manifest's text, if it has one.
    static ManifestExpiry split(std::string_view manifest);
    /// The line, with its LF.
    static std::string line(std::int64_t expires);
};

/// A Unix time as "2025-01-13 12:00 UTC".
std::string utcText(std::int64_t seconds);
