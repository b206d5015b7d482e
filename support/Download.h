#pragma once

#include <cstdint>
#include <string>

/// Where a download shows how far it has got.
class DownloadProgress {
  public:
    DownloadProgress() = default;
    virtual ~DownloadProgress() = default;
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    /// The connection is open; no byte has been read yet.
    virtual void started() {}
    /// `total` bytes have arrived, `percent` of what the server announced.
    virtual void advanced(std::int64_t total, int percent) = 0;
    /// The whole resource, `total` bytes, is in the local file.
    virtual void finished(std::int64_t total) = 0;
};

/// Copies the resource at `address` byte for byte into the file `localFileName`, which is
/// created or emptied first. Shows the progress after every `filter` + 1 blocks of at most
/// 1024 bytes and once more at the end. Throws on any failure; the local file then holds what
/// arrived before it.
void downloadFile(const std::string& address, const std::string& localFileName, int filter,
                  DownloadProgress& progress);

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
