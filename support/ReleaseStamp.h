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

/// The newest accepted release stamp, kept both in the install folder's working folder and in
/// the user's configuration folder, so that a release older than one accepted for another
/// install folder is refused too. The newer of the two counts; an accepted stamp goes to both.
class ReleaseStamps {
  public:
    /// Both folders end with the path separator; an empty `userFolder` (the system names none)
    /// is left out.
    ReleaseStamps(const std::string& workingFolder, std::string userFolder);

    /// The newest stamp accepted in either place; 0 when none was.
    std::int64_t newest() const;
    /// Keeps `stamp` in both places, making the user's folder when it is missing. Throws
    /// std::runtime_error when the working folder's file cannot be written; a failure in the
    /// user's folder is described in the error log and costs only the check across folders.
    void accept(std::int64_t stamp) const;

  private:
    ReleaseStampFile working_;
    std::string userFolder_;
    std::optional<ReleaseStampFile> user_;
};
