#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/Sha256Stream.h"

/// The release manifest's name at the server base URL, and its minisign signature's.
inline constexpr std::string_view releaseManifestName = "release.manifest";
inline constexpr std::string_view releaseSignatureName = "release.manifest.minisig";

/// The list of everything a signed release offers: for every file its size and SHA-256, and
/// for every zip archive the same for each of its entries.
///
/// The text, in UTF-8, one record a line (LF or CR LF), no blank lines:
///
///     vsth-release-manifest 1
///     expires SECONDS
///     file SIZE SHA256 PATH
///     entry SIZE SHA256 NAME
///     folder NAME
///
/// PATH is a path under the server base URL ("sections/game.txt") or an absolute http(s) URL
/// for a file elsewhere. "entry" and "folder" lines list the entries of the archive named by
/// the closest "file" line above them, by the names the archive stores. SIZE is a decimal
/// number of bytes, SHA256 64 lower-case hexadecimal digits. Paths and names run to the end of
/// the line, blanks included; control characters are refused. The "expires" record is optional
/// and may stand only right after the first line: the time (Unix time, UTC, in decimal
/// seconds) from which the release is no longer accepted.
class ReleaseManifest {
  public:
    /// The first line; a later format gets a higher number.
    static constexpr std::string_view header = "vsth-release-manifest 1";
    /// Larger manifests are refused unread; the fetch should stop there too.
    static constexpr std::size_t maxBytes = std::size_t{32} << 20;
    /// Longer lines are refused.
    static constexpr std::size_t maxLineBytes = 8192;

    struct Entry {
        bool folder = false;
        std::int64_t size = 0;
        Sha256Digest digest{};
    };
    struct File {
        std::int64_t size = 0;
        Sha256Digest digest{};
        /// Empty unless the file is a zip archive.
        std::map<std::string, Entry, std::less<>> entries;

        /// The entry of that name, or null when the archive has none.
        const Entry* entry(std::string_view name) const;
    };

    /// An empty manifest: nothing is listed.
    ReleaseManifest() = default;
    /// Reads `text`; addresses under `baseUrl` (which ends with "/") and paths in the text
    /// are the same thing. Throws ReleaseError (malformedManifest) naming the line at fault.
    ReleaseManifest(std::string_view text, std::string baseUrl);

    /// When the release stops being accepted, in seconds since 1970 (UTC); none when the
    /// manifest sets no end.
    std::optional<std::int64_t> expires() const { return expires_; }

    /// What the manifest says of the file at `url`; null when it does not list it. The address
    /// may spell the path with percent escapes, as a request does.
    const File* file(std::string_view url) const;
    /// What it says of entry `name` of the archive at `archiveUrl`; null when it lists neither.
    const Entry* entry(std::string_view archiveUrl, std::string_view name) const;
    /// Every file, by its path under the base URL or its absolute URL.
    const std::map<std::string, File, std::less<>>& files() const { return files_; }
    const std::string& baseUrl() const { return baseUrl_; }

  private:
    /// The key `url` is listed under: the path under the base URL, or the URL itself.
    std::string_view keyOf(std::string_view url) const;
    /// The spelling of a key that all spellings of its address share (see canonicalAddress);
    /// `listed` for a key as the manifest writes it, where a path is a file's own name.
    static std::string canonicalKey(std::string_view key, bool listed);

    std::string baseUrl_;
    std::optional<std::int64_t> expires_;
    std::map<std::string, File, std::less<>> files_;
    // The listed keys by their canonical spelling.
    std::map<std::string, std::string, std::less<>> canonicalKeys_;
};

/// Whether `text` starts with an http or https scheme: an absolute address, not a path.
bool isAbsoluteUrl(std::string_view text);
