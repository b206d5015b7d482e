/*
 * Reads a zip archive's end record, zip64 records and central directory, checks each local header
 * against them, then writes a copy in which every folder an entry needs has its own entry before
 * that entry. The constructor runs readDirectory and then readLocalHeaders, which fill entries_,
 * directoryOffset_ and comment_. write asks plan for the order of items, copies each entry's bytes
 * unchanged, writes new folder entries, and builds a new central directory and end record with the
 * new offsets. All parsing goes through the little-endian helpers number, u16 and u32, all
 * building through put and set, and every failure is a ZipFixError.
 */
#include "publish/ZipFolderFixer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "publish/ProgressMeter.h"
#include "support/FileHandle.h"

namespace {

namespace fs = std::filesystem;

// A 32-bit or 16-bit field of all ones means its real value sits in the zip64 extra field; the
// writer saturates fields the same way.
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;
constexpr std::uint16_t saturated16 = 0xFFFF;
// Sizes of the fixed parts of a local header, a central directory record, the end record, the
// zip64 end record and the zip64 locator, before any name, extra field or comment.
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t zip64EndRecordSize = 56;
constexpr std::size_t zip64LocatorSize = 20;
// Header ID of the zip64 extended information extra field.
constexpr std::uint16_t zip64ExtraId = 1;
// Version 4.5 of the format brought zip64; 1.0 is enough for a stored folder.
constexpr std::uint16_t zip64Version = 45;
constexpr std::uint16_t folderVersion = 10;
// encryptedFlag, strongEncryptionFlag and maskedDirectoryFlag, like the method aesMethod, make
// readDirectory refuse an entry; descriptorFlag allows a data descriptor after the data; only
// utf8Flag is carried into added folder entries.
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t descriptorFlag = 0x0008;
constexpr std::uint16_t strongEncryptionFlag = 0x0040;
constexpr std::uint16_t utf8Flag = 0x0800;
constexpr std::uint16_t maskedDirectoryFlag = 0x2000;
constexpr std::uint16_t aesMethod = 99;
// Host code in the high byte of version made by; folderAttributes gives Unix permissions only for
// this host.
constexpr std::uint16_t unixHost = 3;
// A central directory larger than this is no archive a studio publishes.
constexpr std::uint64_t maxDirectoryBytes = std::uint64_t{1} << 30;

// Reads `width` bytes at `at` as a little-endian number, starting from the most significant byte:
// bytes 34 12 with width 2 give 0x1234. The caller must make sure at + width lies inside `bytes`.
std::uint64_t number(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(number(bytes, at, 2));
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(number(bytes, at, 4));
}

// Appends the low `width` bytes of `value`, least significant first, so put(out, 0x1234, 2)
// appends 34 12; higher bits are dropped.
void put(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

// Overwrites `width` bytes at `at` in the same order as put; `out` must already hold them, since
// operator[] does not grow the string.
void set(std::string& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
    }
}

// Random-access reads of the archive, each range checked against the size found at opening, so
// that an offset taken from a record never reads past the file's end.
class Reader {
  public:
    // The size is taken once by seeking to the end; every later read seeks first, so the position
    // left here does not matter.
    explicit Reader(const std::string& path) : in_(nativePath(path), std::ios::binary) {
        if (!in_) {
            throw ZipFixError("cannot open " + path);
        }
        in_.seekg(0, std::ios::end);
        size_ = static_cast<std::uint64_t>(in_.tellg());
    }

    std::uint64_t size() const { return size_; }

    std::string at(std::uint64_t offset, std::uint64_t count) {
        // Checking offset first and then count > size_ - offset keeps a huge count from a damaged
        // record from wrapping around and passing.
        if (offset > size_ || count > size_ - offset) {
            throw ZipFixError("the archive ends before the data its records point at");
        }
        std::string bytes(static_cast<std::size_t>(count), '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(bytes.data(), static_cast<std::streamsize>(count));
        if (!in_) {
            throw ZipFixError("cannot read the archive");
        }
        return bytes;
    }

    // Gives write the raw stream for sequential block copies, which skip the range check of at;
    // write bounds them by entry ends checked in readLocalHeaders.
    std::ifstream& stream() { return in_; }

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

/// The extra fields of a record without its zip64 field, and that field's content.
struct Extra {
    // others keeps whole fields with their 4-byte headers; zip64 holds only the data of the zip64
    // field.
    std::string others;
    std::string zip64;
};

// Walks the fields as a 2-byte ID and a 2-byte size followed by data. Example: an 8-byte zip64
// field followed by a 5-byte field gives zip64 the 8 data bytes and others the whole 9-byte second
// field, header included. If several zip64 fields appear, the last one wins.
Extra splitExtra(std::string_view extra) {
    Extra split;
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16(extra, at);
        const std::size_t size = u16(extra, at + 2);
        // A field that claims more bytes than remain ends the walk, and those bytes are kept
        // unchanged below.
        if (size > extra.size() - at - 4) {
            break;
        }
        if (id == zip64ExtraId) {
            split.zip64 = extra.substr(at + 4, size);
        } else {
            split.others += extra.substr(at, 4 + size);
        }
        at += 4 + size;
    }
    // Bytes that make no whole field stay as they were.
    split.others += extra.substr(at);
    return split;
}

// The name of a central directory record, and where its parts start.
struct RecordLayout {
    std::size_t name = 0;
    std::size_t extra = 0;
    std::size_t comment = 0;
    std::size_t end = 0;
};

// Central header offsets 28, 30 and 32 hold the name, extra and comment lengths. For a 5-byte
// name, an 8-byte extra and no comment: name 46, extra 51, comment 59, end 59. The record must
// hold at least 46 bytes; the caller checks end against the directory.
RecordLayout layoutOf(std::string_view record) {
    RecordLayout layout;
    layout.name = centralHeaderSize;
    layout.extra = layout.name + u16(record, 28);
    layout.comment = layout.extra + u16(record, 30);
    layout.end = layout.comment + u16(record, 32);
    return layout;
}

// Unix permissions of a folder (drwxr-xr-x) and the MS-DOS folder attribute.
std::uint32_t folderAttributes(std::uint16_t versionMadeBy) {
    // The high byte of version made by is the host system; for a Unix host the mode goes in the
    // upper 16 bits of the external attributes, and the folder bit is in the low byte either way.
    constexpr std::uint32_t dosFolder = 0x10;
    constexpr std::uint32_t unixFolder = 040755;
    return (versionMadeBy >> 8U) == unixHost ? (unixFolder << 16U) | dosFolder : dosFolder;
}

}  // namespace

// readLocalHeaders relies on entries_ sorted by offset and on directoryOffset_, both set by
// readDirectory, so the order of these calls matters.
ZipFolderFixer::ZipFolderFixer(std::string path) : path_(std::move(path)) {
    readDirectory();
    readLocalHeaders();
}

void ZipFolderFixer::readDirectory() {
    Reader file(path_);
    fileSize_ = file.size();
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so it must start within
    // this tail; a shorter file is read whole.
    const std::uint64_t tailSize =
        std::min<std::uint64_t>(fileSize_, endRecordSize + std::uint64_t{saturated16});
    // Reached only when the whole file is shorter than an end record.
    if (tailSize < endRecordSize) {
        throw ZipFixError("not a zip archive: it is too short");
    }
    const std::string tail = file.at(fileSize_ - tailSize, tailSize);
    std::size_t end = std::string::npos;
    // Searches backwards from the last place a whole end record fits. A match counts only if its
    // comment length reaches exactly to the file's end, so signature bytes inside a comment are
    // not taken for the record.
    for (std::size_t at = tail.size() - endRecordSize + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") == 0 &&
            at + endRecordSize + u16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        throw ZipFixError("not a zip archive: it has no end of central directory record");
    }
    const std::uint64_t endOffset = fileSize_ - tailSize + end;
    comment_ = tail.substr(end + endRecordSize);
    // Classic end record fields at offsets 4 to 16: this disk, the directory's disk, entries on
    // this disk, all entries, directory size and directory offset; zip64 values replace them
    // below.
    std::uint64_t disk = u16(tail, end + 4);
    std::uint64_t directoryDisk = u16(tail, end + 6);
    std::uint64_t entriesHere = u16(tail, end + 8);
    std::uint64_t entries = u16(tail, end + 10);
    std::uint64_t directorySize = u32(tail, end + 12);
    directoryOffset_ = u32(tail, end + 16);
    // The central directory must end before the end record, or before the zip64 end record when
    // there is one.
    std::uint64_t directoryLimit = endOffset;
    // A zip64 locator sits in the 20 bytes just before the end record; its field at 4 is the disk
    // holding the zip64 record, the one at 16 the total number of disks.
    if (endOffset >= zip64LocatorSize) {
        const std::string locator = file.at(endOffset - zip64LocatorSize, zip64LocatorSize);
        if (locator.starts_with("PK\x06\x07")) {
            if (u32(locator, 4) != 0 || u32(locator, 16) > 1) {
                throw ZipFixError("the archive is spread over several disks");
            }
            // The locator's offset of the zip64 end record; Reader::at throws if it lies past the
            // file.
            directoryLimit = number(locator, 8, 8);
            const std::string record = file.at(directoryLimit, zip64EndRecordSize);
            if (!record.starts_with("PK\x06\x06")) {
                throw ZipFixError("the zip64 end of central directory record is missing");
            }
            disk = u32(record, 16);
            directoryDisk = u32(record, 20);
            entriesHere = number(record, 24, 8);
            entries = number(record, 32, 8);
            directorySize = number(record, 40, 8);
            directoryOffset_ = number(record, 48, 8);
        }
    }
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries) {
        throw ZipFixError("the archive is spread over several disks");
    }
    // Subtracting instead of adding keeps the check from wrapping on 64-bit values taken from the
    // file.
    if (directoryOffset_ > directoryLimit || directorySize > directoryLimit - directoryOffset_) {
        throw ZipFixError("the central directory lies beyond the end of the archive");
    }
    if (directorySize > maxDirectoryBytes) {
        throw ZipFixError("the central directory is larger than 1 GiB");
    }
    const std::string directory = file.at(directoryOffset_, directorySize);
    // With a correct offset the directory starts with a record signature; bytes put in front of an
    // archive shift everything and fail this check. An archive with no entries may have an empty
    // directory.
    if (entries > 0 && !directory.starts_with("PK\x01\x02")) {
        throw ZipFixError(
            "the central directory is not where the archive says (were bytes put in front of it?)");
    }

    // Local header offsets seen so far, so that two records pointing at the same bytes are
    // refused.
    std::set<std::uint64_t> offsets;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        // Also stops when the directory ends before the announced count is reached.
        if (directory.size() - at < centralHeaderSize ||
            directory.compare(at, 4, "PK\x01\x02") != 0) {
            throw ZipFixError("the central directory holds fewer records than it announces");
        }
        // The layout uses lengths from the record itself, so its end is checked against what is
        // left of the directory before any part is used.
        const RecordLayout layout = layoutOf(std::string_view(directory).substr(at));
        if (layout.end > directory.size() - at) {
            throw ZipFixError("a central directory record runs past the directory's end");
        }
        Entry entry;
        entry.record = directory.substr(at, layout.end);
        at += layout.end;
        const std::string_view record = entry.record;
        entry.name = entry.record.substr(layout.name, layout.extra - layout.name);
        // Fixed fields: compressed size at 20, uncompressed size at 24, disk start at 34 and local
        // header offset at 42.
        entry.compressedSize = u32(record, 20);
        entry.size = u32(record, 24);
        entry.offset = u32(record, 42);
        std::uint64_t startDisk = u16(record, 34);
        // The zip64 field holds, in this order, each value whose own field is saturated.
        const std::string zip64 =
            splitExtra(record.substr(layout.extra, layout.comment - layout.extra)).zip64;
        // Position in the zip64 field; each saturated value takes the next 8 bytes (4 for the
        // disk). Example: if only the offset is 0xFFFFFFFF, it is read from zip64 bytes 0 to 8,
        // not 16 to 24.
        std::size_t next = 0;
        const auto wide = [&](std::uint64_t& value, std::uint64_t full, std::size_t width) {
            if (value != full) {
                return;
            }
            if (zip64.size() - next < width) {
                throw ZipFixError("the entry " + entry.name + " lacks its zip64 sizes");
            }
            value = number(zip64, next, width);
            next += width;
        };
        // The order of these calls is the order of the values in the zip64 field and must not
        // change.
        wide(entry.size, saturated32, 8);
        wide(entry.compressedSize, saturated32, 8);
        wide(entry.offset, saturated32, 8);
        wide(startDisk, saturated16, 4);
        // Any of the three flag bits, or the AES method in the field at offset 10, marks content
        // as encrypted.
        const std::uint16_t flags = u16(record, 8);
        if ((flags & (encryptedFlag | strongEncryptionFlag | maskedDirectoryFlag)) != 0 ||
            u16(record, 10) == aesMethod) {
            throw ZipFixError("the entry " + entry.name +
                              " is encrypted: the updater cannot unpack it");
        }
        if (startDisk != 0) {
            throw ZipFixError("the archive is spread over several disks");
        }
        // plan splits names into folders only at '/', so a name with backslashes would get no
        // folders for them.
        if (entry.name.find('\\') != std::string::npos) {
            throw ZipFixError("the entry " + entry.name +
                              " has \"\\\" between its folders: which folders it needs is "
                              "not clear (pack the archive with \"/\" between folders)");
        }
        // Two records at one offset would copy the same bytes twice; distinct offsets also give
        // the sort below a strict order.
        if (!offsets.insert(entry.offset).second) {
            throw ZipFixError("two entries share their bytes, the second " + entry.name);
        }
        entries_.push_back(std::move(entry));
    }
    // Sorting by local header offset lets readLocalHeaders bound each entry by the next one's
    // start and lets write copy entries in file order.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
}

void ZipFolderFixer::readLocalHeaders() {
    Reader file(path_);
    // The first entry must sit at byte 0, so a stub or prefix before it is refused rather than
    // dropped from the copy.
    if (!entries_.empty() && entries_.front().offset != 0) {
        throw ZipFixError("the archive holds " + std::to_string(entries_.front().offset) +
                          " bytes before its first entry (a self-extracting archive?)");
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        const std::string header = file.at(entry.offset, localHeaderSize);
        if (!header.starts_with("PK\x03\x04")) {
            throw ZipFixError("the entry " + entry.name + " has no local header where the " +
                              "central directory says");
        }
        // Local header: name length at 26, extra length at 28. The local extra may differ in
        // length from the central one, so the data start comes from the local values.
        const std::size_t nameSize = u16(header, 26);
        const std::uint64_t data = entry.offset + localHeaderSize + nameSize + u16(header, 28);
        if (file.at(entry.offset + localHeaderSize, nameSize) != entry.name) {
            throw ZipFixError("the local header of the entry " + entry.name +
                              " gives it another name");
        }
        // Encryption is checked on the union of the local and central flags, and the descriptor
        // bit below counts if either header sets it.
        const std::uint16_t flags = u16(header, 6) | u16(entry.record, 8);
        if ((flags & encryptedFlag) != 0) {
            throw ZipFixError("the entry " + entry.name +
                              " is encrypted: the updater cannot unpack it");
        }
        // An entry's bytes run until the next entry's local header, or until the central directory
        // for the last one.
        const std::uint64_t next =
            i + 1 < entries_.size() ? entries_[i + 1].offset : directoryOffset_;
        if (data > next || entry.compressedSize > next - data) {
            throw ZipFixError("the entry " + entry.name + " runs into the next one");
        }
        // What follows the data: nothing, or the data descriptor (with or without its
        // signature, with 4- or 8-byte sizes).
        const std::uint64_t gap = next - data - entry.compressedSize;
        // A descriptor holds a CRC-32 and two sizes: 12 bytes with 4-byte sizes, 20 with 8-byte
        // sizes, and 4 more with its optional signature, giving 12, 16, 20 or 24. Example: next
        // 1000, data 900 and compressed size 84 leave 16, which passes only with the descriptor
        // flag.
        const bool fits = (flags & descriptorFlag) != 0
                              ? gap == 12 || gap == 16 || gap == 20 || gap == 24
                              : gap == 0;
        if (!fits) {
            throw ZipFixError("the archive holds " + std::to_string(gap) +
                              " bytes after the entry " + entry.name +
                              " that its central directory does not account for");
        }
        // end covers the local header, data and descriptor, the span write copies unchanged.
        entry.end = next;
    }
}

// Orders the new archive: every entry in offset order, each preceded by the folders above it that
// have not appeared yet. A folder with its own entry later in the archive is pulled forward as a
// moved item; one without an entry is added, tied to the entry that first needs it. Example:
// entries a/b/c.txt then a/ give a/ (moved), a/b/ (added, from entry 0), a/b/c.txt, and entry 1 is
// then skipped as placed.
std::vector<ZipFolderFixer::Item> ZipFolderFixer::plan() const {
    std::map<std::string, std::size_t> folderEntries;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name.ends_with('/')) {
            // try_emplace keeps the first of duplicate folder names, so only that one can be
            // moved; a later duplicate is copied at its own place.
            folderEntries.try_emplace(entries_[i].name, i);
        }
    }
    std::vector<Item> items;
    std::vector<bool> placed(entries_.size(), false);
    // Folders and names already emitted, so that each folder is added or moved at most once and a
    // folder entry already placed is not added again.
    std::set<std::string> made;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (placed[i]) {
            continue;
        }
        const std::string& name = entries_[i].name;
        // Each folder above the entry, outermost first; an absolute name's root is no folder.
        for (std::size_t slash = name.find('/');
             slash != std::string::npos && slash + 1 < name.size();
             slash = name.find('/', slash + 1)) {
            // The prefix up to and including each slash; the loop condition skips a slash that
            // ends the name, so a folder entry does not produce itself.
            const std::string folder = name.substr(0, slash + 1);
            // A leading '/' gives slash 0, the root, which gets no entry.
            if (slash == 0 || !made.insert(folder).second) {
                continue;
            }
            const auto existing = folderEntries.find(folder);
            if (existing == folderEntries.end()) {
                // The new folder borrows entry i's index for its time, name encoding and made-by
                // host in write.
                items.push_back({i, folder, false});
            } else {
                items.push_back({existing->second, "", true});
                placed[existing->second] = true;
            }
        }
        // Marks the entry's own name, so that a folder entry copied in order is not later added as
        // a folder again.
        made.insert(name);
        items.push_back({i, "", false});
        placed[i] = true;
    }
    return items;
}

ZipFolderFixer::Report ZipFolderFixer::write(const std::string& path, std::FILE* progress) const {
    std::error_code error;
    // The error_code form does not throw; a failed comparison leaves the result false and the
    // write goes on.
    if (fs::equivalent(nativePath(path), nativePath(path_), error)) {
        throw ZipFixError("the fixed archive must go to another file than " + path_);
    }
    const std::vector<Item> items = plan();
    Report report;
    std::uint64_t total = 0;
    // Counts for the report, and the total bytes of the copies for the progress meter; added
    // folders are not counted there.
    for (const Item& item : items) {
        if (!item.folder.empty()) {
            ++report.added;
            continue;
        }
        ++report.entries;
        report.moved += item.moved ? 1 : 0;
        total += entries_[item.entry].end - entries_[item.entry].offset;
    }

    // The archive is built beside the target and renamed over it only when complete, so a failure
    // leaves no partial file at `path`.
    const std::string fresh = path + ".new";
    Reader in(path_);
    std::ofstream out(nativePath(fresh), std::ios::binary | std::ios::trunc);
    if (!out) {
        throw ZipFixError("cannot write " + fresh);
    }
    // Closes and deletes the partial file before throwing, so every failure after this point
    // leaves nothing behind.
    const auto fail = [&](const std::string& why) {
        out.close();
        fs::remove(nativePath(fresh), error);
        throw ZipFixError(why);
    };
    ProgressMeter meter(progress, static_cast<std::int64_t>(total));
    std::uint64_t written = 0;
    // The new local header offset of each item, indexed like items, for the central directory.
    std::vector<std::uint64_t> offsets;
    std::vector<char> block(std::size_t{1} << 20);
    for (const Item& item : items) {
        offsets.push_back(written);
        const Entry& entry = entries_[item.entry];
        if (!item.folder.empty()) {
            // A stored, empty entry with the time and name encoding of the first entry inside.
            std::string header = "PK\x03\x04";
            // Local header fields in order: version needed, flags (only the UTF-8 bit of the
            // borrowed entry), method 0, the borrowed time and date from record offset 12, zero
            // CRC and sizes, name length, no extra, then the name: 30 bytes plus the name.
            put(header, folderVersion, 2);
            put(header, u16(entry.record, 8) & utf8Flag, 2);
            put(header, 0, 2);
            header += entry.record.substr(12, 4);
            put(header, 0, 12);
            put(header, item.folder.size(), 2);
            put(header, 0, 2);
            header += item.folder;
            out.write(header.data(), static_cast<std::streamsize>(header.size()));
            written += header.size();
            continue;
        }
        meter.startFile(entry.name);
        // Copies the entry's whole span, local header to end, in 1 MiB blocks; the bytes stay the
        // same, so only offsets in the central directory change.
        in.stream().seekg(static_cast<std::streamoff>(entry.offset));
        for (std::uint64_t left = entry.end - entry.offset; left > 0;) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            if (!in.stream().read(block.data(), static_cast<std::streamsize>(size))) {
                fail("cannot read " + path_);
            }
            out.write(block.data(), static_cast<std::streamsize>(size));
            left -= size;
            written += size;
            meter.advance(static_cast<std::int64_t>(size));
        }
        // Checked once per item, since the stream stays failed after a failed write.
        if (!out) {
            fail("cannot write " + fresh);
        }
    }
    meter.finish();

    const std::uint64_t directoryOffset = written;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        const Entry& entry = entries_[item.entry];
        // An offset of 0xFFFFFFFF or more no longer fits the 4-byte field and must go into a zip64
        // field, with the field saturated.
        const bool farOffset = offsets[k] >= saturated32;
        std::string record;
        if (item.folder.empty()) {
            const RecordLayout layout = layoutOf(entry.record);
            const std::string_view original = entry.record;
            // The record's other extra fields are kept; its zip64 field is rebuilt since the
            // offset changes and the disk start is no longer stored.
            Extra extra = splitExtra(original.substr(layout.extra, layout.comment - layout.extra));
            std::string zip64;
            // Sizes go into zip64 only when the old record saturated them, since those fields are
            // copied as they stand; the order size, compressed size, offset matches readDirectory.
            if (u32(original, 24) == saturated32) {
                put(zip64, entry.size, 8);
            }
            if (u32(original, 20) == saturated32) {
                put(zip64, entry.compressedSize, 8);
            }
            if (farOffset) {
                put(zip64, offsets[k], 8);
            }
            std::string fields;
            if (!zip64.empty()) {
                put(fields, zip64ExtraId, 2);
                put(fields, zip64.size(), 2);
                fields += zip64;
            }
            fields += extra.others;
            // The extra length is a 2-byte field; adding 12 bytes for an offset to a nearly full
            // extra can overflow it.
            if (fields.size() > saturated16) {
                fail("the extra fields of the entry " + entry.name + " grow too large");
            }
            // Fixed part and name, then the new extra, then the original comment.
            record =
                entry.record.substr(0, layout.extra) + fields + entry.record.substr(layout.comment);
            // A record that now carries zip64 needs version 4.5 to extract; a higher version
            // already there is kept, and the extra length is updated either way.
            if (!zip64.empty()) {
                set(record, 6, std::max(u16(original, 6), zip64Version), 2);
            }
            set(record, 30, fields.size(), 2);
        } else {
            // A new 46-byte record for an added folder: made-by from the borrowed entry, version
            // needed, UTF-8 flag, method 0, borrowed time and date, zero CRC and sizes, name
            // length, extra length, zero comment length, disk and internal attributes, folder
            // attributes, and an offset set below.
            const std::uint16_t madeBy = u16(entry.record, 4);
            record = "PK\x01\x02";
            put(record, madeBy, 2);
            put(record, farOffset ? zip64Version : folderVersion, 2);
            put(record, u16(entry.record, 8) & utf8Flag, 2);
            put(record, 0, 2);
            record += entry.record.substr(12, 4);
            put(record, 0, 12);
            put(record, item.folder.size(), 2);
            // 12 is the 4-byte header plus one 8-byte offset of the zip64 field added after the
            // name.
            put(record, farOffset ? 12 : 0, 2);
            put(record, 0, 6);
            put(record, folderAttributes(madeBy), 4);
            put(record, 0, 4);
            record += item.folder;
            if (farOffset) {
                put(record, zip64ExtraId, 2);
                put(record, 8, 2);
                put(record, offsets[k], 8);
            }
        }
        set(record, 34, 0, 2);
        set(record, 42, farOffset ? saturated32 : offsets[k], 4);
        // Every record has just had disk start 0 and, at 42, its new offset or 0xFFFFFFFF written
        // in.
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
        written += record.size();
    }

    const std::uint64_t directorySize = written - directoryOffset;
    const std::uint64_t count = items.size();
    std::string end;
    // The zip64 end record and locator are needed when the count no longer fits 2 bytes or the
    // size or offset no longer fits 4; the classic end record follows in every case, with those
    // fields saturated.
    if (count >= saturated16 || directorySize >= saturated32 || directoryOffset >= saturated32) {
        // The locator must point at the start of the zip64 end record, which is the current write
        // position.
        const std::uint64_t recordOffset = written;
        end += "PK\x06\x06";
        // The record's size field excludes its signature and this 8-byte field, so 56 - 12 = 44.
        put(end, zip64EndRecordSize - 12, 8);
        put(end, zip64Version, 2);
        put(end, zip64Version, 2);
        // Zeros for this disk and the directory's disk.
        put(end, 0, 8);
        put(end, count, 8);
        put(end, count, 8);
        put(end, directorySize, 8);
        put(end, directoryOffset, 8);
        // Locator: disk of the zip64 record 0, its offset, and one disk in total.
        end += "PK\x06\x07";
        put(end, 0, 4);
        put(end, recordOffset, 8);
        put(end, 1, 4);
    }
    end += "PK\x05\x06";
    put(end, 0, 4);
    put(end, std::min<std::uint64_t>(count, saturated16), 2);
    put(end, std::min<std::uint64_t>(count, saturated16), 2);
    put(end, std::min<std::uint64_t>(directorySize, saturated32), 4);
    put(end, std::min<std::uint64_t>(directoryOffset, saturated32), 4);
    // The comment was found only where its length field matched, so it holds at most 65535 bytes.
    put(end, comment_.size(), 2);
    end += comment_;
    out.write(end.data(), static_cast<std::streamsize>(end.size()));
    // Closing flushes the buffer, so a write error can first show here.
    out.close();
    if (!out) {
        fail("cannot write " + fresh);
    }
    // The error_code form clears `error` on success, so a value left by the equivalent call above
    // does not trip the check.
    fs::rename(nativePath(fresh), nativePath(path), error);
    if (error) {
        fail("cannot replace " + path + ": " + error.message());
    }
    return report;
}
