#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/DiskBudget.h"
#include "support/ZipDirectory.h"
#include "support/ZipReader.h"

class RemoteArchive;
class RunContext;
class SectionChanges;
class SignedFiles;
struct LocalFile;

/// Unpacks a zip archive entry by entry into one folder of the install directory, writing
/// only the entries whose size differs from the local file's, and telling the run of every
/// entry. Extracted files wait under their temporary names for the section's changes to put
/// them in place; local files are looked at as those changes will leave them.
class ArchiveUnpacker {
  public:
    /// `folder` is relative to the install directory of `run` and ends with "/" (or is empty);
    /// `section` names the section in refusals. No extraction leaves less than `diskReserve`
    /// bytes free.
    ArchiveUnpacker(RunContext& run, SectionChanges& changes, std::string folder,
                    std::string section, std::int64_t diskReserve = DiskBudget::defaultReserve);

    /// Checks every entry against a signed release that lists the archive at `archiveUrl`:
    /// an entry is up to date only when its content is the listed one, and what is extracted
    /// must be what the release lists (a folder too), or the entry fails.
    void verifyAgainst(std::shared_ptr<SignedFiles> files, std::string archiveUrl);

    /// Reads every entry of `zip`. Throws on the first failure; the rest is left alone.
    void unpack(ZipReader& zip) const;
    /// The same for an archive on the server, fetching only the entries that are extracted
    /// where the server serves ranges; what is shown is what reading it whole shows.
    void unpack(RemoteArchive& remote) const;

  private:
    /// Directory entries `first` to `last` (with folders between them): one request.
    struct Run {
        std::size_t first;
        std::size_t last;
    };
    /// Reads up to the size given into the block; 0 at the entry's end.
    using BlockReader = std::function<std::size_t(char* block, std::size_t size)>;

    std::vector<Run> plan(const std::vector<ZipDirectoryEntry>& entries) const;
    static bool matches(const std::optional<ZipReader::Entry>& entry,
                        const ZipDirectoryEntry& listed);
    /// The local path of an entry, or none when the entry is refused (see entryPath).
    std::optional<std::string> localFor(const std::string& name) const;
    /// The same after the entry's "Checking" line; throws RefusedPath when it is refused.
    std::string checkedLocal(const std::string& name) const;
    /// Whether the local file, as `found` there, holds the entry already.
    bool upToDate(const std::string& name, std::int64_t size, const std::string& local,
                  const LocalFile& found) const;
    /// Makes the folder of a folder entry.
    void makeFolderEntry(const std::string& name, const std::string& local) const;
    /// An entry that is up to date and not fetched, shown as reading it would show it.
    void passOver(const ZipDirectoryEntry& entry) const;
    /// Reads an up-to-date entry through, told as reading it is.
    void readThrough(const std::string& name, std::int64_t size, const BlockReader& read) const;
    void unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) const;
    /// In a signed release each entry's SHA-256 is checked: the CRC-32 adds nothing then.
    ZipReader::Checksums checksums() const {
        return signed_ ? ZipReader::Checksums::leftToTheCaller : ZipReader::Checksums::checked;
    }

    RunContext& run_;
    SectionChanges& changes_;
    std::string mainpath_;
    std::string folder_;
    std::string section_;
    std::int64_t diskReserve_;
    std::shared_ptr<SignedFiles> signed_;
    std::string archiveUrl_;
};
