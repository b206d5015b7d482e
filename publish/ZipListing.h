#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Sha256Stream.h"

/// A local zip archive that cannot be read, with libarchive's reason.
class ZipListingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// What a local zip archive holds, read as the updater reads one: entry by entry from the
/// start, every entry's data read through (so that a damaged entry shows), in one pass over
/// the file that hashes the file too.
struct ZipListing {
    struct Entry {
        /// As the archive stores it, "/" between folders.
        std::string name;
        bool folder = false;
        /// The bytes of data read, whatever the header announced.
        std::int64_t size = 0;
        Sha256Digest digest{};
    };

    std::vector<Entry> entries;
    /// The archive file's own size and digest.
    FileDigest file;
};

/// Reads the zip archive at `path` (UTF-8). `advanced` hears of every block of the file read,
/// with its size. Throws ZipListingError.
ZipListing listZip(const std::string& path, const std::function<void(std::size_t)>& advanced);
