#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/ZipDirectory.h"
#include "support/ZipReader.h"

class ByteSource;
class HttpStream;

/// The archive on the server is no longer the one whose directory was read.
class ArchiveChanged : public ArchiveError {
  public:
    using ArchiveError::ArchiveError;
};

/// A zip archive on the server, read in byte ranges where the server serves them: first its
/// central directory, from the end, then only the entries that are wanted. Every range asks
/// that the archive be the one the directory came from (If-Range), and only an answer of that
/// one range of that archive is read; the bytes of any other answer are taken from the archive
/// read whole, when it is still the same one. Where ranges cannot be used (not served, no
/// validator, a directory that cannot be read) the archive is read whole, as a stream, as it
/// always can be.
class RemoteArchive {
  public:
    /// Asks for the archive's last bytes, and for the rest of its directory if need be; when
    /// that fails in any way, for the whole archive. Throws HttpError when that fails too.
    explicit RemoteArchive(std::string url);
    ~RemoteArchive();
    RemoteArchive(const RemoteArchive&) = delete;
    RemoteArchive& operator=(const RemoteArchive&) = delete;

    /// The directory when the archive can be read in ranges; null when it is read whole.
    const ZipDirectory* directory() const { return directory_ ? &*directory_ : nullptr; }

    /// Bounds what is taken of the archive by the `size` that a signed release lists for it
    /// (-1: no bound): no byte past that size is read, and reading on fails once the server
    /// sends more. An archive that the server says is larger is read whole, not by ranges.
    void limitTo(std::int64_t size);

    /// The whole archive from its first byte: the response in hand when the server sent the
    /// archive whole, otherwise a new request. Throws HttpError.
    std::unique_ptr<ByteSource> whole();
    /// The directory's entries `first` to `last` (as it orders them), followed by the
    /// directory and the end records, so that a zip reader reads those entries and then finds
    /// the archive's end.
    /// Throws ArchiveChanged, or HttpError.
    std::unique_ptr<ByteSource> entries(std::size_t first, std::size_t last);
    /// The archive from the directory's entry `first` on, to its end. Throws ArchiveChanged, or
    /// HttpError.
    std::unique_ptr<ByteSource> from(std::size_t first);

  private:
    void readDirectory(std::unique_ptr<HttpStream> tail);
    /// Bytes `first` to `last` (-1: to the end) of the archive, which must still be the one the
    /// directory came from.
    std::unique_ptr<ByteSource> range(std::int64_t first, std::int64_t last);
    /// Whether `response` is the whole archive that the directory came from.
    bool sameWhole(const HttpStream& response) const;
    /// The archive whole from `source`, no further than the size listed for it.
    std::unique_ptr<ByteSource> bounded(std::unique_ptr<ByteSource> source) const;

    std::string url_;
    std::string validator_;
    std::int64_t size_ = -1;
    std::int64_t listed_ = -1;
    std::string directoryBytes_;
    std::optional<ZipDirectory> directory_;
    // The archive whole, when it is in hand: a response, or its bytes.
    std::unique_ptr<HttpStream> wholeResponse_;
    std::optional<std::string> wholeBytes_;
};
