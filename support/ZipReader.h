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
/// check out or holds more than the archive declares, or a transfer that broke under it.
class ArchiveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads a zip archive entry by entry straight from a stream of its bytes (a transfer, as they
/// arrive): no copy of the archive is kept anywhere.
///
/// What an archive makes the reader take is bounded by what it declares: an entry yields no
/// more than the size that its local header (or, through `limitEntry`, the central directory)
/// records; an entry whose size is recorded nowhere before its data, no more than `maxRatio`
/// times its compressed bytes plus `ratioFloorBytes`, which no real file comes near but which
/// stops an entry that inflates without end early. Bytes between entries that belong to no
/// entry are taken up to `maxBytesBetweenEntries`, a central directory up to 64 MiB, and
/// nothing after the archive's end record.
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

    /// Deflate itself reaches about 1032 to 1; ordinary files stay far below 200 to 1.
    static constexpr std::int64_t maxRatio = 200;
    static constexpr std::int64_t ratioFloorBytes = std::int64_t{32} << 20;
    /// A local header with the longest name and extra field is 128 KiB.
    static constexpr std::int64_t maxBytesBetweenEntries = std::int64_t{1} << 20;

    /// Starts reading; `stream` must outlive the reader.
    explicit ZipReader(ByteSource& stream, Checksums checksums = Checksums::checked);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    /// The next entry, or none after the last one. Throws ArchiveError.
    std::optional<Entry> next();
    /// Bounds the current entry's data to `size` bytes, what the archive's central directory
    /// records for it; -1 leaves the bound as it is.
    void limitEntry(std::int64_t size);
    /// Reads up to `size` bytes of the current entry's data; 0 at its end. Throws ArchiveError,
    /// also when the data does not match its checksum or exceeds the entry's bound: the bytes
    /// past the bound are never handed out.
    std::size_t read(char* buffer, std::size_t size);
    /// Reads the next part of the current entry's data where it lies, without a copy: `data`
    /// points at it until the next call. Returns its size, 0 at the entry's end. Throws as
    /// `read` does.
    std::size_t readBlock(const char*& data);
    /// After the last entry: reads the rest of the archive, its central directory and end
    /// record, so that a transfer that broke after the entries is noticed, and stops there,
    /// whatever follows. Throws ArchiveError.
    void finish();

  private:
    struct ArchiveDeleter {
        void operator()(archive* reader) const { archive_read_free(reader); }
    };
    static constexpr std::size_t blockBytes = std::size_t{64} * 1024;
    // libarchive may still hold on to the blocks it was given last; the unread end of the
    // archive is taken from them.
    static constexpr std::size_t keptBlocks = 4;
    struct Block {
        std::array<char, blockBytes> bytes{};
        std::int64_t start = 0;
        std::size_t size = 0;
    };

    static la_ssize_t pull(archive* reader, void* self, const void** block);
    [[noreturn]] void fail(const char* what) const;
    /// The bytes of the stream from `from` on that were read and not yet used, as far as
    /// the kept blocks hold them.
    std::string unused(std::int64_t from) const;
    std::int64_t consumed() const;
    /// Counts `count` more bytes of the entry's data, and throws when they pass its bound.
    void yielded(std::size_t count);

    ByteSource& stream_;
    std::unique_ptr<archive, ArchiveDeleter> archive_;
    std::array<Block, keptBlocks> blocks_{};
    std::size_t nextBlock_ = 0;
    std::int64_t pulled_ = 0;
    // The transport's own message: libarchive reports only that the archive was cut short.
    std::string transportError_;
    // The current entry and its bound.
    std::string entryName_;
    std::int64_t entryLimit_ = -1;
    std::int64_t entryYielded_ = 0;
    std::int64_t entryStart_ = 0;
    bool entryEnded_ = true;
    // While the next header is looked for after an entry read to its end: where it began.
    std::optional<std::int64_t> betweenEntriesFrom_;
};
