/*
 * Reads a zip archive's central directory and checks it against the archive's layout. locate scans
 * the archive's tail for the end record and follows a zip64 locator when one comes just before it,
 * giving the directory's offset, size and entry count. The constructor parses directory bytes of
 * exactly that size into entries sorted by offset. Both use Fields, a little-endian cursor that
 * throws ArchiveError on any read past its bytes, so a cut-short record fails instead of being
 * read.
 */
#include "support/ZipDirectory.h"

#include <algorithm>

#include "support/ZipReader.h"

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t entrySignature = 0x02014b50;
constexpr std::size_t endBytes = 22;
constexpr std::size_t zip64LocatorBytes = 20;
constexpr std::size_t zip64EndBytes = 56;
constexpr std::size_t entryBytes = 46;
constexpr std::size_t localHeaderBytes = 30;
// What may stand between an entry's data and the next header, besides the local header's own
// extra field: a data descriptor with its signature and 64-bit sizes.
constexpr std::int64_t descriptorBytes = 24;
// The largest extra field that a local header's 16-bit length can give.
constexpr std::int64_t maxExtraBytes = 0xFFFF;
constexpr std::uint32_t unset32 = 0xFFFFFFFF;
constexpr std::uint16_t unset16 = 0xFFFF;

/// Little-endian fields of a byte range; reading past its end throws.
class Fields {
  public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}

    // Assembles width bytes least significant first: bytes 01 02 give 0x0201.
    std::uint64_t take(std::size_t width) {
        if (at_ + width > bytes_.size()) {
            throw ArchiveError("the central directory is cut short");
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
        }
        at_ += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    std::string_view text(std::size_t length) {
        if (at_ + length > bytes_.size()) {
            throw ArchiveError("the central directory is cut short");
        }
        const std::string_view result = bytes_.substr(at_, length);
        at_ += length;
        return result;
    }
    std::size_t at() const { return at_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Capping at half of INT64_MAX keeps the sum of any two checked values, such as an offset plus a
// size, within std::int64_t.
std::int64_t checked(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(INT64_MAX / 2)) {
        throw ArchiveError("the central directory names an impossible size or place");
    }
    return static_cast<std::int64_t>(value);
}

/// Reads the zip64 extended information of an entry: only the fields that the fixed part
/// left at their all-ones value are there, in this order.
void readZip64(std::string_view extra, ZipDirectoryEntry& entry, bool size, bool compressed,
               bool offset) {
    Fields fields(extra);
    // Each block of the extra field is a 16-bit id and a 16-bit length, followed by that many
    // bytes. A block that claims more than the field holds throws, and fewer than four trailing
    // bytes are left unread.
    while (fields.at() + 4 <= extra.size()) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        Fields data(fields.text(length));
        if (id != 0x0001) {
            continue;
        }
        if (size) {
            entry.size = checked(data.u64());
        }
        if (compressed) {
            entry.compressedSize = checked(data.u64());
        }
        if (offset) {
            entry.offset = checked(data.u64());
        }
        return;
    }
    if (size || compressed || offset) {
        throw ArchiveError("an entry of the central directory lacks its zip64 sizes");
    }
}

}  // namespace

std::optional<ZipDirectory::Location> ZipDirectory::locate(std::string_view tail,
                                                           std::int64_t archiveSize) {
    // The tail is the archive's last bytes, so tailStart is the archive offset of its first byte;
    // below, it turns archive offsets into tail indices.
    const auto tailStart = archiveSize - static_cast<std::int64_t>(tail.size());
    if (tail.size() < endBytes || tailStart < 0) {
        return std::nullopt;
    }
    // The end record is the last one whose comment reaches exactly to the end of the archive.
    for (std::size_t at = tail.size() - endBytes + 1; at-- > 0;) {
        Fields end(tail.substr(at));
        if (end.u32() != endSignature) {
            continue;
        }
        end.take(4);  // the disk numbers
        end.u16();    // entries on this disk
        std::uint64_t entries = end.u16();
        std::uint64_t size = end.u32();
        std::uint64_t offset = end.u32();
        const std::uint16_t comment = end.u16();
        if (at + endBytes + comment != tail.size()) {
            continue;
        }
        // A zip64 locator, when present, is the 20 bytes just before the end record; the eight
        // bytes at its offset 8 give the zip64 end record's place in the archive.
        const bool zip64 =
            at >= zip64LocatorBytes &&
            Fields(tail.substr(at - zip64LocatorBytes)).u32() == zip64LocatorSignature;
        if (zip64) {
            Fields locator(tail.substr(at - zip64LocatorBytes + 8));
            const auto recordOffset = checked(locator.u64());
            if (recordOffset < tailStart ||
                recordOffset - tailStart + zip64EndBytes > tail.size()) {
                return std::nullopt;
            }
            Fields record(tail.substr(static_cast<std::size_t>(recordOffset - tailStart)));
            if (record.u32() != zip64EndSignature) {
                throw ArchiveError("the zip64 end record is missing");
            }
            record.take(8 + 2 + 2 + 4 + 4 + 8);  // its size, versions, disks, entries on disk
            entries = record.u64();
            size = record.u64();
            offset = record.u64();
        } else if (entries == unset16 || size == unset32 || offset == unset32) {
            // Without a zip64 locator, an all-ones count, size or offset cannot be resolved.
            throw ArchiveError("the central directory's end record points to a missing zip64 one");
        }
        Location location{checked(offset), checked(size), checked(entries)};
        if (location.offset + location.size > archiveSize) {
            throw ArchiveError("the central directory lies beyond the end of the archive");
        }
        return location;
    }
    return std::nullopt;
}

ZipDirectory::ZipDirectory(std::string_view directory, const Location& location)
    : directoryOffset_(location.offset) {
    // The caller's bytes must be exactly the directory that the end record names; parsing stops
    // after the counted entries, and any bytes left over throw below.
    if (static_cast<std::int64_t>(directory.size()) != location.size) {
        throw ArchiveError("the central directory is not the size its end record gives");
    }
    Fields fields(directory);
    for (std::int64_t i = 0; i < location.entries; ++i) {
        if (fields.u32() != entrySignature) {
            throw ArchiveError("an entry of the central directory has no signature");
        }
        ZipDirectoryEntry entry;
        fields.take(4);  // versions
        entry.flags = fields.u16();
        entry.method = fields.u16();
        fields.take(4 + 4);  // time, date, CRC
        const std::uint32_t compressed = fields.u32();
        const std::uint32_t size = fields.u32();
        const std::uint16_t nameLength = fields.u16();
        const std::uint16_t extraLength = fields.u16();
        const std::uint16_t commentLength = fields.u16();
        fields.take(2 + 2 + 4);  // disk, attributes
        const std::uint32_t offset = fields.u32();
        entry.name = fields.text(nameLength);
        // The 32-bit values are stored first; readZip64 replaces those that were all ones.
        entry.compressedSize = compressed;
        entry.size = size;
        entry.offset = offset;
        readZip64(fields.text(extraLength), entry, size == unset32, compressed == unset32,
                  offset == unset32);
        fields.text(commentLength);
        if (entry.name.empty()) {
            throw ArchiveError("an entry of the central directory has no name");
        }
        entries_.push_back(std::move(entry));
    }
    if (fields.at() != directory.size()) {
        throw ArchiveError("the central directory holds more than its entries");
    }

    // Sorting by offset lets each entry's span be measured up to the start of the next one.
    std::sort(entries_.begin(), entries_.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // A streaming reader starts at the first byte and meets each entry right after the one
    // before: anything else, and what the directory says is not what such a reader sees.
    if (!entries_.empty() && entries_.front().offset != 0) {
        throw ArchiveError("the archive does not start with its first entry");
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const ZipDirectoryEntry& entry = entries_[i];
        // least is the smallest span an entry can fill: local header, name and compressed data,
        // taking the local name to be as long as the central one. For an entry at 0 named a.txt
        // with 100 compressed bytes, least is 135, and the next entry must start between 135 and
        // 65694.
        const std::int64_t least = entry.offset + static_cast<std::int64_t>(localHeaderBytes) +
                                   static_cast<std::int64_t>(entry.name.size()) +
                                   entry.compressedSize;
        // Two entries at the same offset fail here, because the first one's end equals its own
        // offset, which is below least.
        if (end(i) < least || end(i) > least + maxExtraBytes + descriptorBytes) {
            throw ArchiveError("the central directory gives " + entry.name +
                               " a place that does not fit its size");
        }
    }
}

// The last entry ends where the central directory begins.
std::int64_t ZipDirectory::end(std::size_t index) const {
    return index + 1 < entries_.size() ? entries_[index + 1].offset : directoryOffset_;
}
