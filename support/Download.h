#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/ContentCheck.h"

class HttpStream;
class PartialFiles;

/// Where a download shows how far it has got.
class DownloadProgress {
  public:
    DownloadProgress() = default;
    virtual ~DownloadProgress() = default;
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    /// The connection is open; no byte has been read yet.
    virtual void started() {}
    /// `total` bytes have arrived, `percent` of the `length` that the server announced (-1 when
    /// it announced none).
    virtual void advanced(std::int64_t total, std::int64_t length, int percent) = 0;
    /// The whole resource, `total` bytes, is in the local file.
    virtual void finished(std::int64_t total) = 0;
};

/// Shows a transfer's progress after every `filter` + 1 blocks of 1024 bytes, exactly as a
/// reader of such blocks would see it, however the bytes arrive.
class BlockProgress {
  public:
    BlockProgress(int filter, DownloadProgress& progress);

    /// `total` bytes are in, of `length` (-1 when unknown); `done` when that is all of them,
    /// so that a last, short block counts too.
    void reached(std::int64_t total, std::int64_t length, bool done);

  private:
    std::int64_t period_;
    DownloadProgress& progress_;
    std::int64_t shownBlocks_ = 0;
};

/// Bounds on a download of a small file that the program reads itself.
struct DownloadLimits {
    /// A larger resource is refused; -1 for no bound.
    std::int64_t maxBytes = -1;
    /// The whole transfer must end within this time; zero for no bound.
    std::chrono::seconds deadline{0};
};

/// Copies the resource at `address` byte for byte into the file `localFileName`, which is
/// created or emptied first. Shows the progress after every `filter` + 1 blocks of at most
/// 1024 bytes and once more at the end. With `check`, the bytes must be the ones it expects.
/// Throws on any failure; the local file then holds what arrived before it, or nothing when
/// the resource was refused (for its size, or by the check).
void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress, const DownloadLimits& limits = {},
                  ContentCheck* check = nullptr);
/// The same, reading the response to the request for it that `requestAhead` sent earlier
/// (none: asking now).
void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress, const DownloadLimits& limits, ContentCheck* check,
                  std::unique_ptr<HttpStream> sent);

/// The request that `downloadFile` sends for `address`, sent now so that its round trip and
/// its first bytes overlap the work before the download; the response waits, at most about a
/// megabyte of it in memory, until `downloadFile` reads it. Throws HttpError when `address`
/// is not a URL.
std::unique_ptr<HttpStream> requestAhead(const std::string& address,
                                         const DownloadLimits& limits = {});

/// Installs the resource at `address` as the file `localFileName`, whole or not at all: the
/// bytes go to a temporary file beside it that replaces it only once complete. A transfer
/// that breaks is taken up again where it broke (a Range request that the resource must not
/// have changed for), as often as the HTTP session allows, and with `partials` also in a
/// later run. Progress as `downloadFile` shows it. With `check`, only the bytes it expects are
/// put in place. Throws on failure; the old file is then untouched. With `stage`, the complete
/// file stays under its temporary name instead (see FileFetch::Completion).
void installFile(const std::string& address, const std::string& localFileName, int filter,
                 DownloadProgress& progress, PartialFiles* partials,
                 std::optional<ContentCheck> check = std::nullopt, bool stage = false);

/// The share of `length` that `total` is, in whole percent (truncated). When the server
/// announced no length, or less than arrived, the result stays within 0 to 100.
int downloadPercent(std::int64_t total, std::int64_t length);

/// `total` bytes as kilobytes with a fraction, in the shortest decimal form that reads back as
/// the same number, with at least one digit after the point; exponent form below 0.001 and
/// from 10 000 000 on: "0.0", "1.5", "9.765625E-4", "1.0E7".
std::string kilobytesText(std::int64_t total);

/// The shortest decimal form of `value` that reads back as the same double, written as
/// `kilobytesText` writes kilobytes.
std::string decimalText(double value);
