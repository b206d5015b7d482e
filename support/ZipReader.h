#pragma once

#include <archive.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class ByteSource;

/// An archive that cannot be read: a damaged or truncated one, an entry whose data does not
/// check out, or a transfer that broke under it.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads a zip archive entry by entry straight from a stream of its bytes (a transfer, as they
/// arrive): no copy of the archive is kept anywhere.
class ZipReader {
  public:
    struct Entry {
        /// As the archive stores it: verbatim, folders separated by "/".
        std::string name;
        /// -1 when the archive does not record it before the data.
        std::int64_t size = -1;
        bool folder = false;
    };

    /// Whether the reader checks each entry's CRC-32 itself, or the caller checks the data by
    /// stronger means (the SHA-256 that a signed release lists for it).
    enum class Checksums { checked, leftToTheCaller };

    /// Starts reading; `stream` must outlive the reader.
    explicit ZipReader(ByteSource& stream, Checksums checksums = Checksums::checked);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    /// The next entry, or none after the last one. Throws ArchiveError.
    std::optional<Entry> next();
    /// Reads up to `size` bytes of the current entry's data; 0 at its end. Throws ArchiveError,
    /// also when the data does not match its checksum.
    std::size_t read(char* buffer, std::size_t size);
    /// After the last entry: reads the rest of the transfer, so that a transfer that broke
    /// after the entries is noticed. Throws ArchiveError.
    void finish();

  private:
    struct ArchiveDeleter {
        void operator()(archive* reader) const { archive_read_free(reader); }
    };

    static la_ssize_t pull(archive* reader, void* self, const void** block);
    [[noreturn]] void fail(const char* what) const;

    ByteSource& stream_;
    std::unique_ptr<archive, ArchiveDeleter> archive_;
    std::array<char, std::size_t{64} * 1024> block_{};
    // The transport's own message: libarchive reports only that the archive was cut short.
    std::string transportError_;
};
