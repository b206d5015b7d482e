#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "engine/LocalFiles.h"

class FileFetch;
class RunContext;
class SectionChanges;
class SectionReader;
struct InstallPath;
struct SectionStatement;

/// The folder, relative to the install directory, that a FOLDER line naming `name` leads into:
/// a single backslash, or nothing, is the install directory itself.
std::string folderNamed(const std::string& name);

/// The plain files that a section's next lines fetch, asked for before the console reaches
/// them, so that several transfers are under way at once and their round trips overlap.
///
/// The look ahead stops at every line that changes what later lines find (a deletion or a
/// rename, an archive, the version record, a sub-section, the section's end, a folder that its
/// line refuses) and at a file that is on its way already: nothing after such a line is fetched
/// before it is carried out. It goes past FOLDER and SUBFOLDER lines, making their folders as
/// their lines would, so that the link stays busy from one folder to the next.
/// A fetch shows nothing until the console reaches its line, so what the player sees keeps the
/// order and the form of the lines.
class FilePrefetch {
  public:
    /// Transfers under way at once, at most, the one whose line is being carried out
    /// included.
    static constexpr std::size_t window = 8;
    /// Fetches whose transfer has ended, waiting for their line, at most. They hold no
    /// connection, so while a large file takes its time the other connections go on with the
    /// files after it; each holds its temporary file open, hence the bound.
    static constexpr std::size_t waiting = 120;

    /// Fetches into the install directory `mainpath` for `run`, whose journal takes up broken
    /// transfers and whose release, in a signed build, checks the bytes. The files are left
    /// complete under their temporary names, for the section's `changes` to put in place, and
    /// local files are looked at as those changes will leave them.
    FilePrefetch(std::string mainpath, RunContext& run, SectionChanges& changes);
    ~FilePrefetch();
    FilePrefetch(const FilePrefetch&) = delete;
    FilePrefetch& operator=(const FilePrefetch&) = delete;

    /// A fetch of a plain file, with what one look at the local file found when it started:
    /// the decision to take the body and the console's lines rest on that look.
    struct Fetch {
        LocalFile found;
        std::unique_ptr<FileFetch> transfer;
    };

    /// Starts fetches for the plain-file lines that follow the reader's position, with the
    /// section's current address and folder, while fewer than `window` transfers are under
    /// way (`carried`, the fetch of the line being carried out, counts) and fewer than
    /// `waiting` wait; the reader is left where it was.
    void lookAhead(SectionReader& reader, const std::optional<std::string>& url,
                   const std::optional<std::string>& folder, const FileFetch* carried = nullptr);
    /// The fetch started for the file line that begins at `position`, to be carried out into
    /// `local`; without a transfer when there is none. No fetch of that file starts until the
    /// next line is taken.
    Fetch take(std::int64_t position, const std::string& local);
    /// The local path of the file line that begins at `position`, when its fetch was started:
    /// the path was checked then, with the folder the line is carried out in.
    std::optional<std::string> checkedLocal(std::int64_t position) const;

    /// Whether the file at `local`, as a look at it `found` it, is to be fetched for the
    /// resource at `address`, of `length` bytes: it is missing or of another length, or, in a
    /// signed release, not the file the release lists.
    bool wanted(const LocalFile& found, const std::string& local, const std::string& address,
                std::int64_t length) const;
    /// A fetch of the resource at `address` into `local`, wanted as `wanted` says and, in a
    /// signed release, checked against it. Throws when `address` is not a URL or the release
    /// does not list it. `missing`: a look just taken found nothing at `local`, and another
    /// would tell no more.
    Fetch fetch(const std::string& address, const std::string& local, bool missing = false);

  private:
    struct Started {
        std::int64_t position;
        std::string local;
        Fetch fetch;
    };

    /// Where the look ahead goes on at its next call, unless the console has passed it.
    struct Resume {
        std::int64_t position;
        std::optional<std::string> address;
        std::optional<std::string> folder;
        /// Stopped at a line that only the console's turn can let it pass.
        bool blocked;
    };
    /// How one line's fetch went.
    enum class Start { started, later, never };

    /// The folder that a FOLDER or SUBFOLDER `line` leads into from `folder`, made; none when
    /// the line is refused.
    std::optional<std::string> enter(const SectionStatement& line,
                                     const std::optional<std::string>& folder) const;
    /// Whether another fetch may start.
    bool room(const FileFetch* carried) const;
    Start start(std::int64_t position, const std::string& address, const InstallPath& path);

    std::string mainpath_;
    RunContext& run_;
    SectionChanges& changes_;
    std::deque<Started> started_;
    // The file whose line is being carried out.
    std::string current_;
    std::optional<Resume> resume_;
};
