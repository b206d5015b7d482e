/*
 * Lists a zip archive the way a streaming reader sees it: libarchive reads local headers in order
 * through Source::pull, which hashes and reports every block it hands over. Each entry's data is
 * read to its end and hashed, giving its size and digest; afterwards the rest of the file is
 * pulled so that the file hash covers all bytes. Failures become a ZipListingError carrying
 * libarchive's message when there is one.
 */
#include "publish/ZipListing.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/FileHandle.h"

namespace {

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

/// The archive file, read in blocks and hashed as libarchive asks for them.
struct Source {
    FileHandle file;
    Sha256Stream hash;
    std::array<char, std::size_t{64} * 1024> block{};
    // A reference to the caller's callback, valid only while listZip runs; it receives the byte
    // count of each block read.
    const std::function<void(std::size_t)>& advanced;

    // libarchive's read callback: returns the bytes read, 0 at end of file, or -1 with an error
    // set on a read failure. Every byte passes through here once and in order, which makes the
    // hash that of the whole file.
    static la_ssize_t pull(archive* reader, void* self, const void** data) {
        auto& source = *static_cast<Source*>(self);
        const std::size_t got =
            std::fread(source.block.data(), 1, source.block.size(), source.file.get());
        if (got == 0 && std::ferror(source.file.get()) != 0) {
            archive_set_error(reader, EIO, "cannot read the file");
            return -1;
        }
        source.hash.update(source.block.data(), got);
        source.advanced(got);
        *data = source.block.data();
        return static_cast<la_ssize_t>(got);
    }
};

[[noreturn]] void fail(archive* reader, const std::string& what) {
    const char* reason = archive_error_string(reader);
    throw ZipListingError(reason != nullptr ? what + ": " + reason : what);
}

}  // namespace

ZipListing listZip(const std::string& path, const std::function<void(std::size_t)>& advanced) {
    Source source{openFile(path, "rb"), Sha256Stream(), {}, advanced};
    if (!source.file) {
        throw ZipListingError("cannot open the file");
    }
    // Declared after source, so it is freed first, while source still exists.
    const std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    if (!reader) {
        throw ZipListingError("libarchive could not create a reader");
    }
    // The updater's reader: local headers in order, no central directory, no seeking.
    archive_read_support_format_zip_streamable(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, &Source::pull, nullptr) != ARCHIVE_OK) {
        fail(reader.get(), "not a zip archive");
    }
    ZipListing listing;
    std::array<char, std::size_t{64} * 1024> data{};
    for (;;) {
        archive_entry* header = nullptr;
        const int result = archive_read_next_header(reader.get(), &header);
        if (result == ARCHIVE_EOF) {
            break;
        }
        if (result != ARCHIVE_OK) {
            // Names the last entry read, since the failing one has no name yet.
            fail(reader.get(), "cannot read the entry after " +
                                   (listing.entries.empty() ? std::string("the start")
                                                            : listing.entries.back().name));
        }
        const char* name = archive_entry_pathname_utf8(header);
        if (name == nullptr) {
            name = archive_entry_pathname(header);
        }
        if (name == nullptr) {
            throw ZipListingError("an entry has no name");
        }
        ZipListing::Entry entry{name, archive_entry_filetype(header) == AE_IFDIR, 0, {}};
        Sha256Stream hash;
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), data.data(), data.size());
            // A warning here is a checksum that does not match.
            if (got < 0) {
                fail(reader.get(), "cannot read the data of " + entry.name);
            }
            if (got == 0) {
                break;
            }
            hash.update(data.data(), static_cast<std::size_t>(got));
        }
        // Size and digest come from the bytes actually unpacked, not from the headers.
        entry.size = hash.size();
        entry.digest = hash.digest();
        listing.entries.push_back(std::move(entry));
    }
    // libarchive stops at the central directory; the file's hash needs the rest of it.
    const void* ignored = nullptr;
    // Pulls and hashes the remaining blocks until end of file or error; a read error is caught by
    // ferror below.
    while (Source::pull(reader.get(), &source, &ignored) > 0) {
    }
    if (std::ferror(source.file.get()) != 0) {
        throw ZipListingError("cannot read the file");
    }
    listing.file = {source.hash.size(), source.hash.digest()};
    return listing;
}
