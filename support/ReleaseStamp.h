#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The release's time stamp in a trusted comment: the whole number after "timestamp:" at its
/// start, up to a tab or the end ("timestamp:1700000000\tfile:release.manifest\thashed", as
/// minisign writes by default). None when the comment does not start that way.
std::optional<std::int64_t> parseReleaseStamp(std::string_view trustedComment);

/// The newest release time stamp accepted so far, kept in the working folder so that an older
/// release (a rollback to one with known faults) is refused.
///
/// The file holds one line: the stamp in decimal. A missing or unreadable file counts as no
/// release accepted yet.
class ReleaseStampFile {
  public:
    /// The file's name in the working folder.
    static constexpr std::string_view fileName = "releasestamp.txt";

    explicit ReleaseStampFile(std::string path);

    /// The newest stamp accepted; 0 when none was.
    std::int64_t newest() const;
    /// Keeps `stamp` when it is newer than the one kept, replacing the file whole. Throws
    /// std::runtime_error when the file cannot be written.
    void accept(std::int64_t stamp) const;

  private:
    std::string path_;
};
