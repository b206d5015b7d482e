#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/MinisignKey.h"
#include "support/ReleaseManifest.h"

/// A release whose manifest checked out against the built-in key.
struct VerifiedRelease {
    ReleaseManifest manifest;
    /// The time stamp of its trusted comment: keep it (ReleaseStampFile::accept), so that no
    /// older release is accepted afterwards.
    std::int64_t stamp = 0;
    std::string trustedComment;
};

/// Checks a release manifest and its minisign signature against the studio's public key,
/// before a byte of the manifest is read.
class ReleaseVerifier {
  public:
    explicit ReleaseVerifier(MinisignKey key);

    /// The manifest when `signature` is a signature of it by the key, its trusted comment
    /// carries a time stamp no older than `newestAccepted`, its text is well formed, and it has
    /// not expired by `now` (seconds since 1970, UTC; none for the system's clock).
    /// `signature` is none (or empty) when the server had none; `baseUrl` is the server base
    /// URL that the manifest's paths are under. Throws ReleaseError naming what is wrong.
    VerifiedRelease verify(std::string_view manifest, std::optional<std::string_view> signature,
                           std::int64_t newestAccepted, std::string baseUrl,
                           std::optional<std::int64_t> now = std::nullopt) const;

  private:
    MinisignKey key_;
};

/// A time in seconds since 1970 as "2026-01-31 12:00:00 UTC".
std::string utcTimeText(std::int64_t seconds);
