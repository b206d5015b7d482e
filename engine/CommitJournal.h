#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/InstallLayout.h"

/// The operations of one section's commit, kept in the working folder while they are carried
/// out, so that a commit that an exit, a kill or a power cut ends half-way is finished by the
/// next start (rolled forward): every section is then found entirely old or entirely new.
///
/// Each operation concerns one path and no two concern the same one, so the order in which
/// they reach the disk does not matter, and each can be carried out again: a file whose new
/// content waits under a temporary name is renamed over its target (nothing is left to do once
/// the temporary file is gone), or a target is removed (nothing to do once it is gone). The
/// installed-versions file comes last, so that a commit that stops at an operation it cannot
/// do records nothing before the next start finishes it.
///
/// The file: a first line "vsth-commit 1", a line "section", a tab and the section's name, then
/// one line per operation, "put", the waiting file's size, the waiting file and the target, or
/// "remove" and the target, fields apart by tabs, and a last line "end". Paths are relative to
/// the install directory, in UTF-8, with "/" between names.
class CommitJournal {
  public:
    struct Operation {
        /// The path that the operation changes.
        std::string target;
        /// Where the target's new content waits; empty when the target is removed.
        std::string staged;
        /// The waiting file's size: a file of another size under that name is not the content
        /// the commit meant, and is not put in place.
        std::int64_t size = -1;

        bool removal() const { return staged.empty(); }
    };

    /// The commit journal of the install directory that `layout` describes, for the section
    /// `section`.
    CommitJournal(InstallLayout layout, std::string section);

    /// Makes the waiting files durable, then writes the journal and makes it durable too: from
    /// then on, whatever happens, the next start finds the commit and finishes it. Throws
    /// std::system_error; nothing is applied then.
    void begin(const std::vector<Operation>& operations);
    /// Whether the waiting files are known to be those that the operations name.
    enum class Waiting {
        /// Left by an earlier run: each is checked by its size, and one that is gone was put
        /// in place already.
        toCheck,
        /// Measured by this run just before `begin`.
        measured,
    };

    /// Carries out `operations` in order; one that fails is tried again a few times (on Windows
    /// another program may hold a file for a moment), and when it still fails, none after it
    /// is. What failed, described; empty when all is done.
    std::vector<std::string> apply(const std::vector<Operation>& operations,
                                   Waiting waiting = Waiting::toCheck) const;
    /// After `apply` did everything: makes the changes durable, then removes the journal.
    /// Throws std::system_error; the journal then stays, and the next start finishes it again.
    void end();

    /// Finishes the commit that an earlier run left unfinished in the install directory of
    /// `layout`, if there is one: carries out its operations, then removes its journal. What
    /// goes wrong is described in the error log; when an operation cannot be done, the journal
    /// stays for the next start. Whether no unfinished commit is left.
    static bool recover(const InstallLayout& layout);
    /// Whether a commit is left unfinished in the install directory of `layout`.
    static bool pending(const InstallLayout& layout);

  private:
    std::string local(const std::string& relative) const;

    InstallLayout layout_;
    std::string section_;
};

/// Called between the steps of a commit. The program's own does nothing; a test build of the
/// program links one that waits, so that a test can end the program inside a commit.
void commitStepTaken();
