#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

/// A server tree whose manifest cannot be written: a file that cannot be read, an archive
/// that cannot be listed, a name the manifest cannot hold.
class ManifestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Writes the release manifest of a server tree: every file under the server folder with its
/// size and SHA-256, and the entries of every zip archive, in the manifest's text format
/// (support/ReleaseManifest.h), files in the byte order of their paths; with an expiry, its
/// expires line after the header (publish/ManifestExpiry.h).
class ManifestWriter {
  public:
    /// `serverDir` is the folder served at the server base URL; `expires`, the Unix time from
    /// which updaters refuse the release, if it has one.
    explicit ManifestWriter(std::string serverDir,
                            std::optional<std::int64_t> expires = std::nullopt);

    /// The manifest's text, with a progress bar on `progress` when that is a terminal. Throws
    /// ManifestError.
    std::string text(std::FILE* progress) const;
    /// Writes the text to release.manifest in the server folder, whole or not at all, and
    /// returns its path. Throws ManifestError.
    std::string write(std::FILE* progress) const;

  private:
    std::string serverDir_;
    std::optional<std::int64_t> expires_;
};
