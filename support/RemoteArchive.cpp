#include "support/RemoteArchive.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "support/ByteSource.h"
#include "support/HttpStream.h"

namespace {

// The end of an archive holds its directory's end record and, for most archives, the whole
// directory: asking for this much at once usually costs one request.
constexpr std::int64_t tailBytes = std::int64_t{64} * 1024;
// The zip64 end record and its locator, which stand between a directory and its end record.
constexpr std::int64_t zip64EndRecordsBytes = 56 + 20;
// A directory larger than this is not read into memory; the archive is read whole instead.
constexpr std::int64_t maxDirectoryBytes = std::int64_t{64} << 20;

std::string readAll(ByteSource& source) {
    std::string bytes;
    std::array<char, std::size_t{64} * 1024> block{};
    while (const std::size_t count = source.read(block.data(), block.size())) {
        bytes.append(block.data(), count);
    }
    return bytes;
}

}  // namespace

RemoteArchive::RemoteArchive(std::string url) : url_(std::move(url)) {
    HttpRequest request;
    request.url = url_;
    request.last = tailBytes;
    try {
        auto tail = std::make_unique<HttpStream>(request);
        if (!tail->partial()) {
            wholeResponse_ = std::move(tail);
            return;
        }
        readDirectory(std::move(tail));
    } catch (const std::exception&) {
        // Whatever goes wrong with ranges (a range refused, an empty file, a transfer that
        // breaks), the archive read as a stream does what it always did, or says what is wrong.
        directory_.reset();
        wholeResponse_ = std::make_unique<HttpStream>(url_);
    }
}

RemoteArchive::~RemoteArchive() = default;

void RemoteArchive::readDirectory(std::unique_ptr<HttpStream> tail) {
    const std::optional<Transfer::ContentRange> part = tail->contentRange();
    // Only the archive's last bytes, in one part, tell where its directory is.
    if (!part || part->total < 1 || part->last != part->total - 1 ||
        part->total - part->first > tailBytes) {
        throw ArchiveError(url_ + ": the server did not answer with the archive's last bytes");
    }
    validator_ = tail->validator();
    size_ = part->total;
    const std::int64_t tailStart = part->first;
    WindowSource tailBytesOnly(std::move(tail), 0, size_ - tailStart, url_);
    std::string bytes = readAll(tailBytesOnly);
    if (tailStart == 0) {
        // A small archive: all of it came.
        wholeBytes_ = std::move(bytes);
        return;
    }
    // Without a validator no later range could be sure to be of the same archive.
    if (validator_.empty()) {
        return;
    }
    std::optional<ZipDirectory::Location> location;
    try {
        location = ZipDirectory::locate(bytes, size_);
    } catch (const ArchiveError&) {
        return;
    }
    // What lies between the directory's start and the archive's last bytes is directory (and
    // the zip64 end records): an end record that points further back is not believed, and the
    // archive is read as a stream reader reads it.
    if (!location || location->size > maxDirectoryBytes ||
        tailStart - location->offset > location->size + zip64EndRecordsBytes) {
        return;
    }
    // The archive from its directory on: the directory, then the end records, which a zip
    // reader takes to find where the archive ends.
    std::string directory;
    if (location->offset < tailStart) {
        const std::unique_ptr<ByteSource> rest = range(location->offset, tailStart - 1);
        directory = readAll(*rest);
        directory += bytes;
    } else {
        directory = bytes.substr(static_cast<std::size_t>(location->offset - tailStart));
    }
    try {
        directory_.emplace(
            std::string_view(directory).substr(0, static_cast<std::size_t>(location->size)),
            *location);
    } catch (const ArchiveError&) {
        return;  // read whole, as a stream reader sees it
    }
    directoryBytes_ = std::move(directory);
}

void RemoteArchive::limitTo(std::int64_t size) {
    listed_ = size;
    if (listed_ >= 0 && size_ > listed_) {
        // The ranges of a larger archive could take more than the release lists: it is read
        // whole, as far as the listed size.
        directory_.reset();
    }
}

std::unique_ptr<ByteSource> RemoteArchive::bounded(std::unique_ptr<ByteSource> source) const {
    if (listed_ < 0) {
        return source;
    }
    return WindowSource::atMost(std::move(source), listed_,
                                url_ + ": the server sends more than the " +
                                    std::to_string(listed_) +
                                    " bytes that the signed release lists for the archive");
}

std::unique_ptr<ByteSource> RemoteArchive::whole() {
    if (wholeResponse_) {
        return bounded(std::move(wholeResponse_));
    }
    if (wholeBytes_) {
        return bounded(std::make_unique<FollowedSource>(nullptr, std::move(*wholeBytes_)));
    }
    return bounded(std::make_unique<HttpStream>(url_));
}

std::unique_ptr<ByteSource> RemoteArchive::entries(std::size_t first, std::size_t last) {
    const std::vector<ZipDirectoryEntry>& all = directory_->entries();
    return std::make_unique<FollowedSource>(range(all.at(first).offset, directory_->end(last) - 1),
                                            directoryBytes_);
}

std::unique_ptr<ByteSource> RemoteArchive::from(std::size_t first) {
    return range(directory_->entries().at(first).offset, -1);
}

std::unique_ptr<ByteSource> RemoteArchive::range(std::int64_t first, std::int64_t last) {
    const std::int64_t end = last < 0 ? size_ - 1 : last;
    const std::int64_t count = end - first + 1;
    HttpRequest request;
    request.url = url_;
    request.from = first;
    request.to = last;
    request.ifRange = validator_;
    auto stream = std::make_unique<HttpStream>(request);
    const std::optional<Transfer::ContentRange> part = stream->contentRange();
    if (part && part->first == first && part->last == end && part->total == size_ &&
        stream->validator() == validator_) {
        return std::make_unique<WindowSource>(std::move(stream), 0, count, url_);
    }
    if (stream->partial()) {
        // Another part, several parts, or a part of another version: the archive whole says
        // which.
        stream.reset();
        stream = std::make_unique<HttpStream>(url_);
    }
    if (sameWhole(*stream)) {
        // The same archive, whole: the bytes asked for are in it.
        return std::make_unique<WindowSource>(std::move(stream), first, count, url_);
    }
    if (!stream->partial()) {
        // What came is the archive as it is now, whole: a stream reader can take it.
        wholeResponse_ = std::move(stream);
    }
    throw ArchiveChanged(url_ + ": the archive changed on the server while it was read");
}

bool RemoteArchive::sameWhole(const HttpStream& response) const {
    return !response.partial() && response.contentLength() == size_ &&
           !response.validator().empty() && response.validator() == validator_;
}
