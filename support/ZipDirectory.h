#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the central directory of a zip archive says about one entry.
struct ZipDirectoryEntry {
    /// As stored: folders separated by "/".
    std::string name;
    /// Where the entry's local header starts in the archive.
    std::int64_t offset = 0;
    std::int64_t compressedSize = 0;
    std::int64_t size = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;

    /// Whether the local header records the size: a streaming reader knows it before the data
    /// only then. With general-purpose flag bit 3 the sizes follow the data.
    bool sizeInHeader() const { return (flags & 0x08) == 0; }
    bool folder() const { return name.ends_with('/'); }
};

/// The central directory of a zip archive, read from the end of the archive, so that a reader
/// who can ask for byte ranges learns every entry's place and size without reading the
/// entries. Zip64 archives included. Throws ArchiveError on anything it cannot vouch for.
class ZipDirectory {
  public:
    /// Where the directory lies in an archive of `archiveSize` bytes, as its last bytes
    /// (`tail`) tell; none when they do not hold the directory's end records.
    struct Location {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        std::int64_t entries = 0;
    };
    static std::optional<Location> locate(std::string_view tail, std::int64_t archiveSize);

    /// Reads the directory's bytes. The entries come in the order of their data in the
    /// archive, which is the order a streaming reader meets them in; they must lie one after
    /// the other from the archive's first byte up to the directory, with room for each one's
    /// header and data and nothing else between them.
    ZipDirectory(std::string_view directory, const Location& location);

    const std::vector<ZipDirectoryEntry>& entries() const { return entries_; }
    /// Where the entry after `index` starts: the next entry's header, or the directory.
    std::int64_t end(std::size_t index) const;

  private:
    std::vector<ZipDirectoryEntry> entries_;
    std::int64_t directoryOffset_ = 0;
};
