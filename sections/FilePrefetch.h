#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class FileFetch;
class PartialFiles;
class QvFileIO;

/// The plain files that a section's next lines fetch, asked for before the console reaches
/// them, so that several transfers are under way at once and their round trips overlap.
///
/// The look ahead stops at every line that changes what later lines find (a folder, a deletion
/// or a rename, an archive, the version record, a sub-section, the section's end) and at a file
/// that is on its way already: nothing after such a line is fetched before it is carried out.
/// A fetch shows nothing until the console reaches its line, so what the player sees keeps the
/// order and the form of the lines.
class FilePrefetch {
  public:
    /// Transfers under way at once, at most.
    static constexpr std::size_t window = 8;

    FilePrefetch(std::string mainpath, PartialFiles* partials);
    ~FilePrefetch();
    FilePrefetch(const FilePrefetch&) = delete;
    FilePrefetch& operator=(const FilePrefetch&) = delete;

    /// Starts fetches for the plain-file lines that follow the reader's position, with the
    /// section's current address and folder; the reader is left where it was.
    void lookAhead(QvFileIO& reader, const std::optional<std::string>& url,
                   const std::optional<std::string>& folder);
    /// The fetch started for the file line that begins at `position`, if any.
    std::unique_ptr<FileFetch> take(std::int64_t position);
    /// The local path of the file line that begins at `position`, when its fetch was started:
    /// the path was checked then, with the folder the line is carried out in.
    std::optional<std::string> checkedLocal(std::int64_t position) const;

    /// Whether the file at `local` is to be fetched for the resource at `address`, of `length`
    /// bytes: it is missing or of another length, or, in a signed release, not the file the
    /// release lists.
    static bool wanted(const std::string& local, const std::string& address, std::int64_t length);
    /// A fetch of the resource at `address` into `local`, wanted as `wanted` says and, in a
    /// signed release, checked against it. Throws when `address` is not a URL or the release
    /// does not list it.
    static std::unique_ptr<FileFetch> fetch(const std::string& address, const std::string& local,
                                            PartialFiles* partials);

  private:
    struct Started {
        std::int64_t position;
        std::string local;
        std::unique_ptr<FileFetch> fetch;
    };

    /// Starts the fetch of one line; false when the look ahead is to stop there.
    bool start(std::int64_t position, const std::string& address, const std::string& local);

    std::string mainpath_;
    PartialFiles* partials_;
    std::deque<Started> started_;
};
