/*
 * Keeps one section's changes to the install directory in a map with one entry per file: a waiting
 * file to be moved over its target, or a removal when nothing waits. Writes go through beforeWrite
 * and then written, while rename links, copies or moves content to wait beside the new name. look
 * and contentOf answer as if every change were already made. commit checks the earlier journal,
 * the free space and each target, then hands every waiting file to a CommitJournal and applies it.
 * The run's record of temporary files is told when a waiting file comes into or leaves this
 * object's keeping, and the destructor removes what was never committed.
 */
#include "engine/SectionChanges.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/CommitJournal.h"
#include "engine/RunContext.h"
#include "engine/SignedFiles.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"
#include "support/FileMoves.h"
#include "support/PartialFiles.h"
#include "support/ReplacingFile.h"

SectionChanges::SectionChanges(RunContext& run, std::string section)
    : run_(run), section_(std::move(section)) {}

// A successful commit, or one that fails after the journal has begun, empties changes_ first, so
// this loop only sees changes that no journal owns.
SectionChanges::~SectionChanges() {
    for (const auto& [key, change] : changes_) {
        // A download that a later run can take up stays for it; the record of temporary files
        // removes it at the end of that run if nothing does.
        if (!change.resumable) {
            drop(change);
        }
    }
}

// Off Windows the spelling is the key, so "A.txt" and "a.txt" are two separate changes; on Windows
// "C:\App\A.txt" and "c:/app/a.txt" share one key.
std::string SectionChanges::keyOf(const std::string& local) {
#ifdef _WIN32
    // Windows names one file by every spelling that differs in letter case or separators.
    return QString::fromStdString(local).replace('\\', '/').toCaseFolded().toStdString();
#else
    return local;
#endif
}

// The pointer points into the map and stays valid only until that key is erased or replaced.
const SectionChanges::Change* SectionChanges::find(const std::string& local) const {
    const auto found = changes_.find(keyOf(local));
    return found == changes_.end() ? nullptr : &found->second;
}

// symlink_status does not follow links, so a dangling link still counts as present; a failed query
// counts as nothing there.
bool SectionChanges::onDisk(const std::string& local) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(nativePath(local), error));
}

// A noted removal looks like a missing file, and noted content is measured at its waiting file;
// `missing` only saves a second disk look for files with no change.
LocalFile SectionChanges::look(const std::string& local, bool missing) const {
    if (const Change* change = find(local)) {
        return change->staged.empty() ? LocalFile{} : localFile(change->staged);
    }
    return missing ? LocalFile{} : localFile(local);
}

// For a noted removal this is the empty string, not `local`.
std::string SectionChanges::contentOf(const std::string& local) const {
    const Change* change = find(local);
    return change != nullptr ? change->staged : local;
}

// A removal has no waiting file; a failed delete is ignored, and the record is still told the file
// is gone.
void SectionChanges::drop(const Change& change) {
    if (change.staged.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(nativePath(change.staged), ignored);
    if (PartialFiles* partials = run_.journal()) {
        partials->ended(change.staged);
    }
}

// Acts only when an earlier written() left content at exactly the partial name that the new write
// is about to overwrite; any other waiting file is out of the write's way.
void SectionChanges::beforeWrite(const std::string& local) {
    const auto found = changes_.find(keyOf(local));
    const std::string partial = ReplacingFile::partialPath(local);
    if (found == changes_.end() || found->second.staged != partial) {
        return;
    }
    // The earlier content stays what `local` holds until the new one is complete.
    const std::string aside = ReplacingFile::movedPath(local);
    // The aside name is recorded before the move, so a crash in between still leaves it known as
    // temporary.
    PartialFiles* partials = run_.journal();
    if (partials != nullptr) {
        partials->started(aside);
    }
    // On failure the change keeps pointing at the partial name, and the aside name is struck from
    // the record again.
    if (const std::error_code error = replaceFile(partial, aside)) {
        logFailure("Section", "section " + section_ + ": cannot set " + partial +
                                  " aside: " + error.message());
        if (partials != nullptr) {
            partials->ended(aside);
        }
        return;
    }
    if (partials != nullptr) {
        partials->ended(partial);
    }
    // Once the earlier content is aside, it is no longer where a later run would look to resume a
    // download, so it stops being resumable.
    found->second.staged = aside;
    found->second.resumable = false;
}

// When the change already points at the partial name, that file now holds the new content and must
// not be dropped. Any other waiting file, such as the aside copy or a renamed file's content, is
// removed. For a new key the map's default Change has an empty name, so drop does nothing.
void SectionChanges::written(const std::string& local, std::optional<Sha256Digest> digest,
                             bool resumable) {
    const std::string partial = ReplacingFile::partialPath(local);
    Change& change = changes_[keyOf(local)];
    if (change.staged != partial) {
        drop(change);
    }
    change = Change{local, partial, digest, resumable};
}

// Erasing does not delete a waiting file; callers drop it or move it away before calling this.
void SectionChanges::setMissing(const std::string& local) {
    if (onDisk(local)) {
        changes_[keyOf(local)] = Change{local, {}, std::nullopt, false};
    } else {
        changes_.erase(keyOf(local));
    }
}

void SectionChanges::remove(const std::string& local) {
    if (const Change* change = find(local)) {
        drop(*change);
    }
    setMissing(local);
}

// A rename to the same key, including a case-only rename on Windows, is refused. A noted removal
// frees the target name even while the disk still has it.
bool SectionChanges::rename(const std::string& from, const std::string& to) {
    if (keyOf(from) == keyOf(to)) {
        return false;
    }
    // Like a rename on Windows: a file that is there already, a backup of an earlier run say,
    // is never replaced.
    if (const Change* taken = find(to); taken != nullptr ? !taken->staged.empty() : onDisk(to)) {
        return false;
    }
    const Change* source = find(from);
    std::optional<Sha256Digest> digest;
    std::string staged;
    if (source != nullptr) {
        // The source is already noted as removed, so there is nothing left to move.
        if (source->staged.empty()) {
            return false;
        }
        digest = source->digest;
        // Waiting content is moved and keeps its digest. A file taken from the disk has no digest,
        // so the next run hashes it.
        staged = stageMove(source->staged, true, to);
    } else {
        std::error_code error;
        const auto status = std::filesystem::status(nativePath(from), error);
        if (std::filesystem::is_directory(status)) {
            logFailure("Section", "section " + section_ + ": " + from +
                                      " is a folder; only files are renamed");
            return false;
        }
        if (!std::filesystem::is_regular_file(status)) {
            return false;
        }
        // The disk file is linked or copied rather than moved, so it stays untouched when the
        // commit never happens. Example: renaming untouched a.dll to b.dll notes a.dll as a
        // removal and b.dll with content waiting at b.dll's moved name.
        staged = stageMove(from, false, to);
    }
    if (staged.empty()) {
        return false;
    }
    if (source != nullptr) {
        // Its waiting content moved with it.
        changes_.erase(keyOf(from));
    }
    // After the erase above, this either notes `from` as removed because the disk has it, or
    // leaves no entry when only waiting content existed.
    setMissing(from);
    changes_[keyOf(to)] = Change{to, staged, digest, false};
    return true;
}

// The staged name is recorded before anything is created, so a crash mid-way leaves it known as
// temporary.
std::string SectionChanges::stageMove(const std::string& source, bool moved,
                                      const std::string& to) {
    std::string staged = ReplacingFile::movedPath(to);
    PartialFiles* partials = run_.journal();
    if (partials != nullptr) {
        partials->started(staged);
    }
    std::error_code error;
    // A leftover at the staged name, from an earlier attempt say, would make the link or the copy
    // fail. This call's error is overwritten below.
    std::filesystem::remove(nativePath(staged), error);
    if (moved) {
        error = replaceFile(source, staged);
        if (!error && partials != nullptr) {
            // The source name no longer holds anything, so the record stops tracking it.
            partials->ended(source);
        }
    } else {
        // A second name for the same bytes costs nothing; a file system without links (FAT on
        // a memory stick) gets a copy.
        std::filesystem::create_hard_link(nativePath(source), nativePath(staged), error);
        if (error) {
            error.clear();
            std::filesystem::copy_file(nativePath(source), nativePath(staged), error);
        }
    }
    // A half-made copy is removed and struck from the record, and the caller sees an empty name.
    if (error) {
        logFailure("Section", "section " + section_ + ": cannot prepare the rename of " + source +
                                  " to " + to + ": " + error.message());
        std::error_code ignored;
        std::filesystem::remove(nativePath(staged), ignored);
        if (partials != nullptr) {
            partials->ended(staged);
        }
        return {};
    }
    return staged;
}

// Every check that can refuse runs before the journal begins, so a CommitRefused leaves every file
// and every waiting file as it was.
bool SectionChanges::commit(const std::optional<std::string>& records) {
    if (changes_.empty()) {
        return false;
    }
    const InstallLayout& layout = run_.layout();
    const std::string& instdir = layout.instdir();
    if (CommitJournal::pending(layout)) {
        throw CommitRefused("the changes of an earlier section are not all in place yet");
    }
    std::error_code error;
    // When the free space cannot be read, the check is skipped. Example: a 100 MiB reserve with 50
    // MiB available refuses with "50 MiB free ... 100 MiB".
    const std::filesystem::space_info space = std::filesystem::space(nativePath(instdir), error);
    if (!error && space.available < static_cast<std::uintmax_t>(run_.diskReserve())) {
        throw CommitRefused("the disk is full: " + std::to_string(space.available >> 20U) +
                            " MiB free, and the updater keeps " +
                            std::to_string(run_.diskReserve() >> 20) + " MiB free");
    }
    // Cuts off as many characters as instdir has, and min keeps substr in range for shorter paths.
    // Example: instdir "C:\App\" and "C:\App\bin\x.dll" give "bin/x.dll".
    const auto relative = [&instdir](const std::string& local) {
        std::string path = local.substr(std::min(instdir.size(), local.size()));
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    };

    std::vector<CommitJournal::Operation> operations;
    for (const auto& [key, change] : changes_) {
        if (heldByAnotherProgram(change.local)) {
            throw CommitRefused(change.local + " is in use by another program");
        }
        CommitJournal::Operation operation;
        operation.target = relative(change.local);
        if (!change.staged.empty()) {
            operation.staged = relative(change.staged);
            // The non-throwing file_size clears `error` when it succeeds, so a failure left over
            // from the space query does not count here. A removal keeps the default size.
            operation.size = static_cast<std::int64_t>(
                std::filesystem::file_size(nativePath(change.staged), error));
            if (error) {
                throw CommitRefused("the new " + change.local + " is gone: " + error.message());
            }
        }
        operations.push_back(std::move(operation));
    }
    std::string recordsStaged;
    if (records) {
        // The record goes in with the files: after a crash, the next start puts both in place.
        const std::string target = layout.installedVersions();
        // The new records wait beside their target and are flushed before the journal names them.
        recordsStaged = ReplacingFile::movedPath(target);
        const FileHandle file = openFile(recordsStaged, "wb");
        if (!file ||
            std::fwrite(records->data(), 1, records->size(), file.get()) != records->size() ||
            std::fflush(file.get()) != 0) {
            throw CommitRefused("cannot write " + recordsStaged);
        }
        operations.push_back({relative(target), relative(recordsStaged),
                              static_cast<std::int64_t>(records->size())});
    }

    CommitJournal journal(layout, section_);
    try {
        // If the journal cannot be begun, its file and the records file are removed. changes_ is
        // still full at that point, so the destructor drops the waiting files.
        journal.begin(operations);
    } catch (const std::system_error& failure) {
        std::error_code ignored;
        std::filesystem::remove(nativePath(layout.commitJournal()), ignored);
        if (!recordsStaged.empty()) {
            std::filesystem::remove(nativePath(recordsStaged), ignored);
        }
        throw CommitRefused(failure.what());
    }
    // From here on the journal owns the waiting files: nothing may remove them before they are
    // in place, in this run or the next.
    const std::map<std::string, Change> committed = std::exchange(changes_, {});
    PartialFiles* partials = run_.journal();
    if (partials != nullptr) {
        for (const auto& [key, change] : committed) {
            if (!change.staged.empty()) {
                partials->ended(change.staged);
            }
        }
    }
    // Their sizes were taken above, a moment ago.
    const std::vector<std::string> failures =
        journal.apply(operations, CommitJournal::Waiting::measured);
    // Example: failures {"x", "y"} are reported as "x; y". The journal stays for the next start,
    // and changes_ is already empty.
    if (!failures.empty()) {
        std::string described;
        for (const std::string& failure : failures) {
            described += (described.empty() ? "" : "; ") + failure;
        }
        throw CommitUnfinished(described);
    }
    try {
        journal.end();
    } catch (const std::system_error& failure) {
        // Everything is in place; the next start only does it again.
        logFailure(failure);
    }
    // Only files with content and a checked digest are reported. Removals, and renamed files that
    // came from the disk, have no digest.
    if (const std::shared_ptr<SignedFiles>& release = run_.signedFiles()) {
        for (const auto& [key, change] : committed) {
            if (!change.staged.empty() && change.digest) {
                // Its bytes were checked: the next run need not hash it.
                release->installed(change.local, *change.digest);
            }
        }
    }
    return true;
}
