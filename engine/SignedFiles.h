#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/ContentCheck.h"
#include "support/HashCache.h"
#include "support/ReleaseManifest.h"

/// What the checked release says of the files that an install run writes: the bytes each
/// download must bring, and whether a local file is the one listed, so that a file of the
/// right size but other content (damaged, or changed by hand) counts as out of date.
///
/// A local file is hashed only when its size is the listed one, and then only when it changed
/// since it was last hashed: the digests are remembered in the working folder. Used by the
/// install run's thread only.
class SignedFiles {
  public:
    /// `workingFolder` ends with the path separator.
    SignedFiles(std::shared_ptr<const ReleaseManifest> manifest, const std::string& workingFolder);

    /// Whether the local file at `local` is the file at `url`, of `length` bytes (-1 when
    /// unknown). A file the release does not list is never current: its fetch fails.
    bool fileCurrent(const std::string& local, const std::string& url, std::int64_t length);
    /// The same for entry `name` of the archive at `archiveUrl`.
    bool entryCurrent(const std::string& local, const std::string& archiveUrl,
                      const std::string& name);

    /// The check of the file at `url`. Throws UnverifiedContent when the release does not list
    /// it.
    ContentCheck fileCheck(const std::string& url) const;
    /// The check of file entry `name` of the archive at `archiveUrl`; throws the same way.
    ContentCheck entryCheck(const std::string& archiveUrl, const std::string& name) const;
    /// Throws UnverifiedContent unless the release lists entry `name` of the archive at
    /// `archiveUrl` as a folder.
    void checkFolder(const std::string& archiveUrl, const std::string& name) const;

    /// The SHA-256 that the release lists for the file at `url`; none when it lists none.
    std::optional<Sha256Digest> listedDigest(const std::string& url) const;
    /// The file at `local` was just put in place with checked bytes of that digest.
    void installed(const std::string& local, const Sha256Digest& digest);
    /// Keeps the remembered digests for the next run. A failure is described in the error log.
    void save();

  private:
    std::shared_ptr<const ReleaseManifest> manifest_;
    HashCache hashes_;
};
