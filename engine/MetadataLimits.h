#pragma once

#include <chrono>
#include <cstdint>

#include "support/Download.h"
#include "support/HttpSession.h"

// Bounds on the server's small files that the program reads itself. A real studio stays far
// below them; a server that sends more, or trickles its bytes out, is given up on.

inline constexpr std::int64_t versionFileMaxBytes = std::int64_t{64} << 10;
inline constexpr std::int64_t sectionListMaxBytes = std::int64_t{4} << 20;
inline constexpr std::int64_t sectionFileMaxBytes = std::int64_t{64} << 20;
inline constexpr std::int64_t endnoteMaxBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t bannerMaxBytes = std::int64_t{8} << 20;

/// The longest a small file's transfer may take, whatever its pace: the session's bound.
inline std::chrono::seconds metadataDeadline() {
    return HttpSession::current().limits().smallFileDeadline;
}

/// The limits of a small file of at most `maxBytes` bytes.
inline DownloadLimits metadataLimits(std::int64_t maxBytes) {
    return DownloadLimits{maxBytes, metadataDeadline()};
}
