#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/LocalFiles.h"
#include "support/Sha256Stream.h"

class RunContext;

/// A commit that did not happen: nothing of the section is applied.
class CommitRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A commit that began and could not put everything in place: its journal stays, and the next
/// start finishes it.
class CommitUnfinished : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// What one section changes in the install directory, held back until the section has run
/// through, then put in place all at once.
///
/// New files wait complete under their temporary names beside their targets; deletions and
/// renames are noted, and a renamed file's content waits under a temporary name beside its new
/// name (a second link to it, or a copy where the file system has no links). Every look that
/// the section takes goes through `look`, which sees the install directory as it will be: a
/// file renamed earlier is found under its new name, a deleted one is missing, one written
/// earlier has its new length.
///
/// The changes end up as one operation per path (a waiting file renamed over its target, or a
/// removal), which `commit` carries out through a CommitJournal. What is not committed is
/// dropped when the changes go: the old files stay exactly as they were, and waiting downloads
/// stay for the next run to take up.
class SectionChanges {
  public:
    /// The changes of the section `section` in the install directory of `run`.
    SectionChanges(RunContext& run, std::string section);
    /// Drops what was not committed.
    ~SectionChanges();
    SectionChanges(const SectionChanges&) = delete;
    SectionChanges& operator=(const SectionChanges&) = delete;

    /// What a look at the file `local` finds with the changes so far in place. `missing`: a
    /// look at the disk found nothing there already.
    LocalFile look(const std::string& local, bool missing = false) const;
    /// The file that holds what `local` will hold: its waiting content, or `local` itself.
    std::string contentOf(const std::string& local) const;

    /// New content for `local` is about to be written under its temporary name: what an earlier
    /// line left waiting there is moved aside first.
    void beforeWrite(const std::string& local);
    /// New content for `local` lies complete under its temporary name. `digest`: its SHA-256,
    /// checked against a signed release, remembered once it is in place. `resumable`: the
    /// record of temporary files knows where it came from, so that a later run can take it up
    /// if this section fails.
    void written(const std::string& local, std::optional<Sha256Digest> digest, bool resumable);
    /// Deletes `local`. Nothing there: nothing happens.
    void remove(const std::string& local);
    /// Renames `from` to `to`. Whether it can be done: `from` is a file and nothing is called
    /// `to`; otherwise nothing happens.
    bool rename(const std::string& from, const std::string& to);

    /// Puts every change in place, together with `records`, the new content of the installed-
    /// versions file when there is one. Throws CommitRefused when nothing was applied (the disk
    /// is nearly full, or the changes cannot be made durable), CommitUnfinished when not
    /// everything could be. With no change at all, nothing is written and false is returned.
    bool commit(const std::optional<std::string>& records);

  private:
    struct Change {
        std::string local;
        /// Where the new content waits; empty when `local` is removed.
        std::string staged;
        std::optional<Sha256Digest> digest;
        bool resumable = false;
    };

    /// The key of `local` in `changes_`: one per file, however it is spelled.
    static std::string keyOf(const std::string& local);
    const Change* find(const std::string& local) const;
    /// Whether the disk has anything called `local`.
    static bool onDisk(const std::string& local);
    /// Lets go of a waiting file that no change needs any more.
    void drop(const Change& change);
    /// `local` will not be there: removed when the disk has it, otherwise left alone.
    void setMissing(const std::string& local);
    /// Makes the content that `to` will have wait beside it, from `source`: moved there when it
    /// waits already (`moved`), otherwise linked or copied. Where it waits; empty on failure.
    std::string stageMove(const std::string& source, bool moved, const std::string& to);

    RunContext& run_;
    std::string section_;
    std::map<std::string, Change> changes_;
};
