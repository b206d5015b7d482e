#include "support/ZipReader.h"

#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "support/ByteSource.h"
#include "support/ErrorLog.h"
#include "support/Transfer.h"

namespace {

constexpr std::uint32_t entryRecord = 0x02014b50;
constexpr std::uint32_t signatureRecord = 0x05054b50;
constexpr std::uint32_t zip64EndRecord = 0x06064b50;
constexpr std::uint32_t zip64LocatorRecord = 0x07064b50;
constexpr std::uint32_t endRecord = 0x06054b50;
// A zip64 end record larger than this holds nothing a reader needs.
constexpr std::uint64_t maxZip64EndBytes = std::uint64_t{64} * 1024;
// The largest central directory taken from a stream, as large as the ranged reader reads.
constexpr std::uint64_t maxDirectoryBytes = std::uint64_t{64} << 20;

std::uint64_t little(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

/// The archive after its last entry: the bytes the zip reader read ahead and did not use, then
/// the rest of the stream, taken exactly as far as they are asked for.
class ArchiveEnd {
  public:
    ArchiveEnd(std::string unused, ByteSource& stream)
        : unused_(std::move(unused)), stream_(stream) {}

    /// The next `count` bytes. Throws ArchiveError when the archive ends before them, or when
    /// the directory would be larger than any the program reads.
    std::string take(std::size_t count) {
        taken_ += count;
        if (taken_ > maxDirectoryBytes) {
            throw ArchiveError("the archive's central directory is larger than " +
                               std::to_string(maxDirectoryBytes >> 20) + " MiB");
        }
        std::string bytes = unused_.substr(std::min(at_, unused_.size()), count);
        at_ += bytes.size();
        std::array<char, 4096> block{};
        while (bytes.size() < count) {
            const std::size_t want = std::min(block.size(), count - bytes.size());
            const std::size_t got = readStream(block.data(), want);
            if (got == 0) {
                throw ArchiveError("the archive ends inside its central directory");
            }
            bytes.append(block.data(), got);
        }
        return bytes;
    }
    void skip(std::uint64_t count) {
        while (count > 0) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, 4096));
            take(part);
            count -= part;
        }
    }
    /// Passes over what the zip reader skipped before it found the directory: bytes up to
    /// the first record of a directory or of an archive's end. False when there is none.
    bool findDirectory() {
        for (std::size_t at = at_; at + 4 <= unused_.size(); ++at) {
            const auto record = static_cast<std::uint32_t>(little(unused_.substr(at, 4)));
            if (record == entryRecord || record == endRecord || record == zip64EndRecord) {
                at_ = at;
                return true;
            }
        }
        return false;
    }
    /// Whether anything follows, taking at most one byte more to tell.
    bool more() {
        if (at_ < unused_.size()) {
            return true;
        }
        char byte = 0;
        return readStream(&byte, 1) > 0;
    }

  private:
    std::size_t readStream(char* buffer, std::size_t size) {
        try {
            return stream_.read(buffer, size);
        } catch (const HttpError& failure) {
            throw ArchiveError(failure.transient()
                                   ? std::string("the transfer broke after the last entry: ") +
                                         failure.what()
                                   : std::string(failure.what()));
        }
    }

    std::string unused_;
    std::size_t at_ = 0;
    std::uint64_t taken_ = 0;
    ByteSource& stream_;
};

}  // namespace

ZipReader::ZipReader(ByteSource& stream, Checksums checksums)
    : stream_(stream), archive_(archive_read_new()) {
    if (!archive_) {
        throw ArchiveError("libarchive could not create a reader");
    }
    // The streaming zip reader works from the local headers, in order, with no seeking.
    archive_read_support_format_zip_streamable(archive_.get());
    if (checksums == Checksums::leftToTheCaller) {
        // Not computed at all then, which saves a few per cent of the time that unpacking takes.
        // Where the option is unknown, the reader goes on checking.
        archive_read_set_format_option(archive_.get(), "zip", "ignorecrc32", "1");
    }
    betweenEntriesFrom_ = 0;
    if (archive_read_open(archive_.get(), this, nullptr, &ZipReader::pull, nullptr) != ARCHIVE_OK) {
        fail("cannot open the archive");
    }
}

ZipReader::~ZipReader() = default;

la_ssize_t ZipReader::pull(archive* reader, void* self, const void** block) {
    auto& zip = *static_cast<ZipReader*>(self);
    try {
        if (zip.betweenEntriesFrom_ &&
            zip.pulled_ - *zip.betweenEntriesFrom_ > maxBytesBetweenEntries) {
            throw ArchiveError("more than " + std::to_string(maxBytesBetweenEntries) +
                               " bytes of the archive belong to no entry");
        }
        Block& next = zip.blocks_.at(zip.nextBlock_);
        zip.nextBlock_ = (zip.nextBlock_ + 1) % keptBlocks;
        next.start = zip.pulled_;
        next.size = zip.stream_.read(next.bytes.data(), next.bytes.size());
        zip.pulled_ += static_cast<std::int64_t>(next.size);
        *block = next.bytes.data();
        return static_cast<la_ssize_t>(next.size);
    } catch (const std::exception& failure) {
        zip.transportError_ = failure.what();
        archive_set_error(reader, EIO, "%s", failure.what());
        return -1;
    }
}

std::int64_t ZipReader::consumed() const {
    return archive_filter_bytes(archive_.get(), -1);
}

std::optional<ZipReader::Entry> ZipReader::next() {
    if (entryEnded_) {
        betweenEntriesFrom_ = pulled_;
    }
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(archive_.get(), &entry);
    betweenEntriesFrom_.reset();
    if (result == ARCHIVE_EOF) {
        return std::nullopt;
    }
    if (result != ARCHIVE_OK) {
        fail("cannot read the next entry");
    }
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) {
        name = archive_entry_pathname(entry);
    }
    if (name == nullptr) {
        throw ArchiveError("an entry of the archive has no name");
    }
    // Only stored and deflated entries, what zip tools write, are unpacked: the decoders of the
    // other methods take as much memory as the archive asks for (LZMA and XZ allocate the
    // dictionary that the entry announces). The format name ends with the entry's method.
    const std::string_view format = archive_format_name(archive_.get());
    if (!format.ends_with("(uncompressed)") && !format.ends_with("(deflation)")) {
        const std::size_t open = format.rfind('(');
        const std::string_view method =
            open == std::string_view::npos ? format : format.substr(open);
        throw ArchiveError("the entry " + printable(name) + " is compressed with the method " +
                           std::string(method) + "; only stored and deflated entries are unpacked");
    }
    Entry found{name, archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1,
                archive_entry_filetype(entry) == AE_IFDIR};
    entryName_ = found.name;
    entryLimit_ = found.size;
    entryYielded_ = 0;
    entryStart_ = consumed();
    // An entry without data (a folder) is read to its end as soon as it is found.
    entryEnded_ = found.size == 0;
    return found;
}

void ZipReader::limitEntry(std::int64_t size) {
    if (size >= 0) {
        entryLimit_ = size;
    }
}

std::size_t ZipReader::read(char* buffer, std::size_t size) {
    const la_ssize_t count = archive_read_data(archive_.get(), buffer, size);
    // A warning here is a checksum that does not match: the data is not to be trusted.
    if (count < 0) {
        fail("cannot read the entry's data");
    }
    if (count == 0) {
        entryEnded_ = true;
        return 0;
    }
    yielded(static_cast<std::size_t>(count));
    return static_cast<std::size_t>(count);
}

std::size_t ZipReader::readBlock(const char*& data) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    // A block may be empty before the entry's end (a deflated piece that yields nothing yet).
    while (size == 0) {
        const int result = archive_read_data_block(archive_.get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            entryEnded_ = true;
            return 0;
        }
        // As in `read`, a warning is a checksum that does not match.
        if (result != ARCHIVE_OK) {
            fail("cannot read the entry's data");
        }
    }
    // A zip entry's data is one run of bytes: a block anywhere but right after the last one
    // is a damaged entry.
    if (offset != entryYielded_) {
        throw ArchiveError("the data of the entry " + printable(entryName_) + " is out of order");
    }
    yielded(size);
    data = static_cast<const char*>(block);
    return size;
}

void ZipReader::yielded(std::size_t count) {
    entryYielded_ += static_cast<std::int64_t>(count);
    if (entryLimit_ >= 0 && entryYielded_ > entryLimit_) {
        throw ArchiveError("the entry " + printable(entryName_) + " holds more than the " +
                           std::to_string(entryLimit_) + " bytes that the archive declares for it");
    }
    if (entryLimit_ < 0 &&
        entryYielded_ > ratioFloorBytes + maxRatio * (consumed() - entryStart_)) {
        throw ArchiveError("the entry " + printable(entryName_) +
                           ", whose size the archive does not record before its data, inflates "
                           "to more than " +
                           std::to_string(maxRatio) + " times its compressed bytes and " +
                           std::to_string(ratioFloorBytes >> 20) + " MiB more");
    }
}

std::string ZipReader::unused(std::int64_t from) const {
    std::string bytes;
    // The kept blocks in the order they were read, oldest first.
    for (std::size_t i = 0; i < keptBlocks; ++i) {
        const Block& block = blocks_.at((nextBlock_ + i) % keptBlocks);
        const std::int64_t end = block.start + static_cast<std::int64_t>(block.size);
        if (block.size == 0 || end <= from) {
            continue;
        }
        if (block.start > from + static_cast<std::int64_t>(bytes.size())) {
            throw ArchiveError("the end of the archive cannot be read again");
        }
        const auto skip =
            static_cast<std::size_t>(from + static_cast<std::int64_t>(bytes.size()) - block.start);
        bytes.append(block.bytes.data() + skip, block.size - skip);
    }
    return bytes;
}

void ZipReader::finish() {
    const std::int64_t at = consumed();
    if (at > pulled_) {
        throw ArchiveError("the end of the archive cannot be read again");
    }
    ArchiveEnd rest(at == pulled_ ? std::string() : unused(at), stream_);
    if (!rest.findDirectory()) {
        throw ArchiveError("the archive has no central directory after its last entry");
    }
    for (;;) {
        const auto record = static_cast<std::uint32_t>(little(rest.take(4)));
        if (record == entryRecord) {
            const std::string fixed = rest.take(42);
            rest.skip(little(fixed.substr(24, 2)) + little(fixed.substr(26, 2)) +
                      little(fixed.substr(28, 2)));
        } else if (record == signatureRecord) {
            rest.skip(little(rest.take(2)));
        } else if (record == zip64EndRecord) {
            const std::uint64_t size = little(rest.take(8));
            if (size > maxZip64EndBytes) {
                throw ArchiveError("the archive's zip64 end record is damaged");
            }
            rest.skip(size);
        } else if (record == zip64LocatorRecord) {
            rest.skip(16);
        } else if (record == endRecord) {
            const std::string fixed = rest.take(18);
            rest.skip(little(fixed.substr(16, 2)));
            break;
        } else {
            throw ArchiveError("the archive's central directory is damaged");
        }
    }
    // The archive ends here; whatever a server sends after it is not read.
    rest.more();
}

void ZipReader::fail(const char* what) const {
    std::string message = what;
    if (!transportError_.empty()) {
        message += ": " + transportError_;
    } else if (const char* reason = archive_error_string(archive_.get())) {
        message += ": ";
        message += reason;
    }
    throw ArchiveError(message);
}
