#include "support/ZipReader.h"

#include <archive_entry.h>

#include <cerrno>
#include <string_view>

#include "support/ByteSource.h"
#include "support/ErrorLog.h"
#include "support/Transfer.h"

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
    if (archive_read_open(archive_.get(), this, nullptr, &ZipReader::pull, nullptr) != ARCHIVE_OK) {
        fail("cannot open the archive");
    }
}

ZipReader::~ZipReader() = default;

la_ssize_t ZipReader::pull(archive* reader, void* self, const void** block) {
    auto& zip = *static_cast<ZipReader*>(self);
    try {
        const std::size_t count = zip.stream_.read(zip.block_.data(), zip.block_.size());
        *block = zip.block_.data();
        return static_cast<la_ssize_t>(count);
    } catch (const HttpError& failure) {
        zip.transportError_ = failure.what();
        archive_set_error(reader, EIO, "%s", failure.what());
        return -1;
    }
}

std::optional<ZipReader::Entry> ZipReader::next() {
    archive_entry* entry = nullptr;
    const int result = archive_read_next_header(archive_.get(), &entry);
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
    return Entry{name, archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1,
                 archive_entry_filetype(entry) == AE_IFDIR};
}

std::size_t ZipReader::read(char* buffer, std::size_t size) {
    const la_ssize_t count = archive_read_data(archive_.get(), buffer, size);
    // A warning here is a checksum that does not match: the data is not to be trusted.
    if (count < 0) {
        fail("cannot read the entry's data");
    }
    return static_cast<std::size_t>(count);
}

void ZipReader::finish() {
    try {
        while (stream_.read(block_.data(), block_.size()) > 0) {
        }
    } catch (const HttpError& failure) {
        throw ArchiveError(std::string("the transfer broke after the last entry: ") +
                           failure.what());
    }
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
