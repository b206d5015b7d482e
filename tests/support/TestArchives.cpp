/*
 * Builds zip archives in memory for the tests, either through libarchive's writer or byte by byte.
 * makeZip and lzmaAloneOfZeros give libarchive appendTo, which collects its output in a
 * std::string. makeLzmaZip, makeStoredZip and makeDeflatedZeros write each header themselves with
 * the little-endian put16/put32/put64 helpers, so fields such as sizes, CRCs, flags and methods
 * can say what a test needs rather than what is true. CRC-32 values come from one table built on
 * first use, computed either over given bytes or over a run of zeros of any length without holding
 * them.
 */
#include "support/TestArchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace {

// Frees the writer when the unique_ptr goes out of scope, on every return or throw.
struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using Writer = std::unique_ptr<archive, WriterDeleter>;

// libarchive's write callback: the client data is the std::string to grow, and returning `size`
// reports every byte as written.
la_ssize_t appendTo(archive* /*writer*/, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

// The 256 entries of the table-driven, bit-reflected CRC-32 that zip records, built once on first
// use: each entry is its index shifted right eight times, with the constant folded in whenever a 1
// bit falls out.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < values.size(); ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            values[n] = c;
        }
        return values;
    }();
    return table;
}

// Gives the same result as crc32 over `size` zero bytes without needing them in memory, because
// with a zero byte the table index is just the low byte of crc. For size 0 the result is 0, since
// the starting and final all-ones cancel. It takes one step per byte, so the time grows with size.
std::uint32_t crc32OfZeros(std::uint64_t size) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::uint64_t i = 0; i < size; ++i) {
        crc = crcTable()[crc & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

// Starts from all ones, feeds each byte through the table, and inverts the result at the end.
std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : data) {
        crc = crcTable()[(crc ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

// Little-endian, as zip fields are: put16(out, 0x1234) appends 0x34 then 0x12, and bits above 16
// are dropped.
void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFFU));
    out.push_back(static_cast<char>((value >> 8) & 0xFFU));
}

// Low half first, so put32(out, 0x11223344) appends 44 33 22 11.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFFU);
    put16(out, value >> 16);
}

// The low 32 bits first, then the high, giving eight little-endian bytes.
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFU));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// An .lzma stream of `size` zero bytes: 5 bytes of properties (the last 4 the dictionary
// size), 8 of uncompressed size, then the data with an end marker. Where libarchive was built
// without liblzma (the Windows build), only the header: its writer would pass the zeros through
// uncompressed and fill the test's memory instead. The updater refuses the entry by its method
// before it reads a byte of the data.
std::string lzmaAloneOfZeros(std::size_t size) {
    std::string bytes;
    const Writer writer(archive_write_new());
    if (archive_write_add_filter_lzma(writer.get()) != ARCHIVE_OK) {
        constexpr std::uint8_t defaultProperties = 0x5D;  // lc=3, lp=0, pb=2
        bytes.push_back(static_cast<char>(defaultProperties));
        // A 1 MiB dictionary in the header, written after the properties byte; makeLzmaZip
        // replaces it with the size the test asks for.
        put32(bytes, std::uint32_t{1} << 20);
        // The eight-byte uncompressed size ends the 13-byte header, and no data follows it.
        put64(bytes, size);
        return bytes;
    }
    // Raw format: the output is the filter's stream alone, with no archive wrapped around the one
    // entry.
    archive_write_set_format_raw(writer.get());
    archive_write_set_filter_option(writer.get(), nullptr, "compression-level", "0");
    // No padding after the stream, so its end is the end of `bytes`.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    // `bytes` is declared before `writer`, so it outlives the writer that appendTo fills.
    if (archive_write_open(writer.get(), &bytes, nullptr, appendTo, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error("libarchive cannot write LZMA");
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer.get(), entry);
    archive_entry_free(entry);
    // Zeros are fed in 1 MiB pieces, so `size` may exceed what one buffer could hold; a size of 0
    // writes no data.
    const std::string zeros(std::size_t{1} << 20, '\0');
    for (std::size_t left = size; left > 0;) {
        const std::size_t part = std::min(left, zeros.size());
        archive_write_data(writer.get(), zeros.data(), part);
        left -= part;
    }
    // Closing flushes the compressor's last output into `bytes`.
    archive_write_close(writer.get());
    return bytes;
}

}  // namespace

// Writes the entries in order as one libarchive zip. Folders get no data, and every entry gets
// mode 0644. A file's size is set beforehand only when sizeInHeader is set; otherwise the writer
// learns it from the data.
std::string makeZip(const std::vector<ZipEntry>& entries) {
    std::string bytes;
    const Writer writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    // As zip tools write them: no padding after the archive.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    archive_write_open(writer.get(), &bytes, nullptr, appendTo, nullptr);
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        if (!e.folder && e.sizeInHeader) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(writer.get(), entry);
        if (!e.folder) {
            archive_write_data(writer.get(), e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing writes the archive's trailing records into `bytes`.
    archive_write_close(writer.get());
    return bytes;
}

// Turns the .lzma stream from lzmaAloneOfZeros into a single-entry zip by hand: a local header,
// the zip form of the LZMA data, one directory entry and the end record. The CRC is that of `size`
// zeros, so among the recorded values only the dictionary size disagrees with the data. Sizes go
// into 32-bit fields.
std::string makeLzmaZip(const std::string& name, std::size_t size, std::uint32_t dictionaryBytes) {
    const std::string alone = lzmaAloneOfZeros(size);
    // 5 bytes of properties plus 8 of uncompressed size, which the zip form does not carry.
    constexpr std::size_t aloneHeader = 13;
    // The zip form: the LZMA SDK's version, the size of the properties, the properties, the data.
    std::string payload;
    payload.push_back(static_cast<char>(9));
    payload.push_back(static_cast<char>(20));
    // The properties are 5 bytes: the first byte of the .lzma header, then the caller's 4-byte
    // dictionary size in place of the stream's own.
    put16(payload, 5);
    payload.push_back(alone[0]);
    put32(payload, dictionaryBytes);
    // Appends the compressed data after the 13-byte header. With the header-only stream this adds
    // nothing, so the payload is 9 bytes: 2 + 2 + 5.
    payload.append(alone, aloneHeader);

    constexpr std::uint32_t lzmaMethod = 14;
    constexpr std::uint32_t endMarkerFlag = 0x0002;
    const std::uint32_t crc = crc32OfZeros(size);
    // The compressed size also counts the 4 bytes written before the properties.
    const auto packed = static_cast<std::uint32_t>(payload.size());
    const auto unpacked = static_cast<std::uint32_t>(size);
    std::string zip;
    put32(zip, 0x04034B50U);
    put16(zip, 63);
    put16(zip, endMarkerFlag);
    put16(zip, lzmaMethod);
    put32(zip, 0);  // time and date
    put32(zip, crc);
    put32(zip, packed);
    put32(zip, unpacked);
    put16(zip, static_cast<std::uint32_t>(name.size()));
    put16(zip, 0);
    zip += name;
    zip += payload;

    // The one entry's local header starts at offset 0, so only the directory's own offset needs
    // recording.
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    std::string directory;
    put32(directory, 0x02014B50U);
    put16(directory, 63);
    put16(directory, 63);
    put16(directory, endMarkerFlag);
    put16(directory, lzmaMethod);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, packed);
    put32(directory, unpacked);
    put16(directory, static_cast<std::uint32_t>(name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, 0);  // offset of the local header
    directory += name;
    zip += directory;
    // End record: disk numbers 0, one entry on this disk and one in all, then the directory's size
    // and offset, and no comment.
    put32(zip, 0x06054B50U);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, directoryAt);
    put16(zip, 0);
    return zip;
}

// Writes every entry as stored, with its real sizes, and builds its local header into `zip` and
// its directory entry into `directory` in the same pass; the directory and end records are
// appended after the last entry. Folders get external attribute 0x10 and keep whatever content
// they are given.
std::string makeStoredZip(const std::vector<ZipEntry>& entries, bool zip64, bool wrongCrc) {
    constexpr std::uint32_t all = 0xFFFFFFFFU;
    const std::uint32_t version = zip64 ? 45 : 20;
    std::string zip;
    std::string directory;
    for (const ZipEntry& e : entries) {
        // Taken before the local header is written, so it is that header's place, which the
        // directory entry must record.
        const std::uint64_t offset = zip.size();
        // XOR with all ones changes every bit, so a wrong CRC never equals the right one.
        const std::uint32_t crc = crc32(e.content) ^ (wrongCrc ? 0xFFFFFFFFU : 0U);
        const std::uint64_t size = e.content.size();
        // In zip64 form the sizes (and in the directory the offset) are in the extra field.
        std::string localExtra;
        std::string directoryExtra;
        if (zip64) {
            // The zip64 extra block holds a tag, a length and the two sizes, which are equal
            // because nothing is compressed. The directory's block also carries the local header's
            // offset: 16 + 8 = 24 bytes.
            put16(localExtra, 0x0001);
            put16(localExtra, 16);
            put64(localExtra, size);
            put64(localExtra, size);
            put16(directoryExtra, 0x0001);
            put16(directoryExtra, 24);
            put64(directoryExtra, size);
            put64(directoryExtra, size);
            put64(directoryExtra, offset);
        }
        // All ones in a 32-bit size field sends readers to the zip64 extra field; for example, 5
        // bytes of content show 0xFFFFFFFF here and 5 in the extra field.
        const std::uint32_t shownSize = zip64 ? all : static_cast<std::uint32_t>(size);
        put32(zip, 0x04034B50U);
        put16(zip, version);
        put16(zip, 0);  // flags: sizes here, before the data
        put16(zip, 0);  // stored
        put32(zip, 0);  // time and date
        put32(zip, crc);
        put32(zip, shownSize);
        put32(zip, shownSize);
        put16(zip, static_cast<std::uint32_t>(e.name.size()));
        put16(zip, static_cast<std::uint32_t>(localExtra.size()));
        zip += e.name;
        zip += localExtra;
        zip += e.content;

        put32(directory, 0x02014B50U);
        put16(directory, version);
        put16(directory, version);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, shownSize);
        put32(directory, shownSize);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, static_cast<std::uint32_t>(directoryExtra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, e.folder ? 0x10U : 0U);
        put32(directory, zip64 ? all : static_cast<std::uint32_t>(offset));
        directory += e.name;
        directory += directoryExtra;
    }
    // The directory starts right after the last entry's data.
    const std::uint64_t directoryAt = zip.size();
    zip += directory;
    if (zip64) {
        // The place of the zip64 end record, which the locator after it gives.
        const std::uint64_t recordAt = zip.size();
        put32(zip, 0x06064B50U);
        // 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44: the two versions, the two disk numbers, the two
        // entry counts, and the directory's size and offset.
        put64(zip, 44);  // the size of the rest of the record
        put16(zip, version);
        put16(zip, version);
        put32(zip, 0);
        put32(zip, 0);
        put64(zip, entries.size());
        put64(zip, entries.size());
        put64(zip, directory.size());
        put64(zip, directoryAt);
        // The locator: disk 0, where the zip64 end record lies, and 1 disk in all.
        put32(zip, 0x07064B50U);
        put32(zip, 0);
        put64(zip, recordAt);
        put32(zip, 1);
    }
    put32(zip, 0x06054B50U);
    put16(zip, 0);
    put16(zip, 0);
    // In zip64 form the classic end record holds only all-ones markers, which send readers to the
    // zip64 records; otherwise the counts, size and offset are cut to their fields' widths.
    put16(zip, zip64 ? 0xFFFFU : static_cast<std::uint32_t>(entries.size()));
    put16(zip, zip64 ? 0xFFFFU : static_cast<std::uint32_t>(entries.size()));
    put32(zip, zip64 ? all : static_cast<std::uint32_t>(directory.size()));
    put32(zip, zip64 ? all : static_cast<std::uint32_t>(directoryAt));
    put16(zip, 0);
    return zip;
}

// Deflates `inflated` zeros fed 1 MiB at a time, so the inflated data is never held in memory. It
// then wraps the result by hand in one local header, an optional data descriptor, a directory
// entry and the end record. The CRC and the compressed size are true; only the uncompressed size
// is `declared`.
std::string makeDeflatedZeros(const std::string& name, std::uint64_t inflated,
                              std::uint32_t declared, bool sizeInHeader,
                              std::uint16_t commentBytes) {
    // Raw deflate, as zip stores it: no zlib header or trailer.
    z_stream deflater{};
    if (deflateInit2(&deflater, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("zlib could not start deflating");
    }
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string data;
    std::array<char, 1 << 16> out{};
    std::uint64_t left = inflated;
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    // Input is handed over only when zlib has used up the last piece and the stream is not yet
    // finishing; calls then repeat with the same flush until Z_STREAM_END. With 3 MiB, the third
    // piece goes in with Z_FINISH; with 0, the first piece is empty and finishes at once.
    while (result != Z_STREAM_END) {
        if (deflater.avail_in == 0 && flush == Z_NO_FLUSH) {
            const auto part = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
            // zlib does not write through its input.
            deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            deflater.avail_in = part;
            left -= part;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        }
        deflater.next_out = reinterpret_cast<Bytef*>(out.data());
        deflater.avail_out = static_cast<uInt>(out.size());
        result = deflate(&deflater, flush);
        // Keeps what zlib wrote into the 64 KiB buffer on this call: the buffer's size minus what
        // it left free.
        data.append(out.data(), out.size() - deflater.avail_out);
    }
    deflateEnd(&deflater);

    const std::uint32_t crc = crc32OfZeros(inflated);
    const auto compressed = static_cast<std::uint32_t>(data.size());
    // Flag value 8 says the CRC and sizes follow the data, so the local header leaves them 0 and a
    // descriptor comes after the data.
    const std::uint32_t flags = sizeInHeader ? 0 : 8;
    std::string zip;
    put32(zip, 0x04034b50);
    put16(zip, 20);
    put16(zip, flags);
    put16(zip, 8);
    put16(zip, 0);
    put16(zip, 0x21);  // 1980-01-01
    put32(zip, sizeInHeader ? crc : 0);
    put32(zip, sizeInHeader ? compressed : 0);
    put32(zip, sizeInHeader ? declared : 0);
    put16(zip, static_cast<std::uint32_t>(name.size()));
    put16(zip, 0);
    zip += name;
    zip += data;
    if (!sizeInHeader) {
        // The data descriptor, with its signature, holds the values the local header left out.
        put32(zip, 0x08074b50);
        put32(zip, crc);
        put32(zip, compressed);
        put32(zip, declared);
    }
    // The directory starts where the local header, the data and any descriptor end; its entry
    // always carries the CRC and sizes and points at offset 0.
    const auto directory = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, flags);
    put16(zip, 8);
    put16(zip, 0);
    put16(zip, 0x21);
    put32(zip, crc);
    put32(zip, compressed);
    put32(zip, declared);
    put16(zip, static_cast<std::uint32_t>(name.size()));
    put32(zip, 0);  // extra field and comment lengths
    put32(zip, 0);  // disk, internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // the local header's place
    zip += name;
    // Everything written since `directory` is the one directory entry: 46 bytes plus the name.
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directory;
    put32(zip, 0x06054b50);
    put32(zip, 0);  // disks
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, directorySize);
    put32(zip, directory);
    // The comment's length, then that many 'c' bytes, so the end record sits that far before the
    // archive's end.
    put16(zip, commentBytes);
    zip.append(commentBytes, 'c');
    return zip;
}
