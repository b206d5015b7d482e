#pragma once

#include <cstdint>
#include <string>
#include <variant>

/// What a run of the updater reports as it goes, one value per step, in the order the steps
/// happen. The status console and the status log are written from these events, and the front
/// ends (the wizard's window, the headless updater) show them as they see fit.
namespace RunEvents {

/// An installation begins on the section `number` (from 1) of the `count` it goes through.
struct SectionStarted {
    std::string name;
    int number = 0;
    int count = 0;
    /// Among the sections that the installation changes (chosen and out of date): this one's
    /// number (from 1), or 0 when it changes nothing; and how many there are.
    int changing = 0;
    int changingCount = 0;
};

/// The section is done with: `applied` when it was wanted and out of date, `failed` when
/// something of it failed.
struct SectionDone {
    std::string name;
    bool applied = false;
    bool failed = false;
};

/// The first failure of a section: what failed (a file, an entry, a line) and why.
struct SectionFailed {
    std::string name;
    std::string cause;
};

/// A file line or an archive entry is looked at ("Checking: ").
struct FileChecking {
    std::string name;
};

/// A file line's or an archive entry's local copy compared with the server's: the local length
/// (0 when missing), the new one (-1 when unknown), and the verdict.
struct FileChecked {
    std::string name;
    std::int64_t localSize = 0;
    std::int64_t newSize = 0;
    bool upToDate = false;
};

/// The kinds of byte streams that a run goes through.
enum class Transfer {
    /// One of the server's own small files (version, section list, section files, end notes).
    serverFile,
    /// A section's plain file.
    sectionFile,
    /// An archive entry written to its local file.
    extraction,
    /// An up-to-date archive entry read through without being written.
    passing,
};

/// A transfer begins; `total` is its length in bytes, -1 when unknown.
struct TransferStarted {
    Transfer kind = Transfer::serverFile;
    std::string file;
    std::int64_t total = -1;
};

/// `done` bytes of the transfer of `file` are through, `percent` of `total` (-1 when unknown).
struct TransferProgress {
    Transfer kind = Transfer::serverFile;
    std::string file;
    std::int64_t done = 0;
    std::int64_t total = -1;
    int percent = 0;
};

/// The transfer of `file` is complete with `done` bytes.
struct TransferDone {
    Transfer kind = Transfer::serverFile;
    std::string file;
    std::int64_t done = 0;
};

/// The archive of a file line has been gone through, whole or up to a failure.
struct ArchiveDone {
    std::string file;
};

/// A section's post-installation notes, to be shown and saved at the end.
struct NotesAdded {
    std::string text;
};

/// The closing notes were saved at `path`; `text` is what the notes area now shows.
struct NotesSaved {
    std::string path;
    std::string text;
};

/// The installation has ended; `failed` when a section failed. `bytesWritten`: the bytes of
/// the plain files and archive entries it wrote.
struct RunFinished {
    bool failed = false;
    std::int64_t bytesWritten = 0;
};

/// A section's header was read: a trace for whoever follows the reading, no step of the run.
struct SectionRead {
    std::string name;
};

}  // namespace RunEvents

using RunEvent =
    std::variant<RunEvents::SectionStarted, RunEvents::SectionDone, RunEvents::SectionFailed,
                 RunEvents::FileChecking, RunEvents::FileChecked, RunEvents::TransferStarted,
                 RunEvents::TransferProgress, RunEvents::TransferDone, RunEvents::ArchiveDone,
                 RunEvents::NotesAdded, RunEvents::NotesSaved, RunEvents::RunFinished,
                 RunEvents::SectionRead>;

/// Told of every event of a run, on the thread that does the run's work (the installation's
/// worker, or a page's background work). It must not block for long: the run waits meanwhile.
class RunObserver {
  public:
    RunObserver() = default;
    virtual ~RunObserver() = default;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;

    virtual void notify(const RunEvent& event) = 0;
};
