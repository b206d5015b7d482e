/*
 * Carries out one section's body. run() puts the section's shared reader back at the section's
 * start, takes statements until END, a stop request or the end of the file, and hands each one to
 * carryOut. FOLDER, SUBFOLDER and URL lines set folderpath_ and url_, which every later file,
 * DELETE and RENAME line is resolved against, so their order in the file matters. File lines are
 * fetched whole or read as remote archives, with FilePrefetch starting the next lines' requests
 * early. Every write, deletion and rename goes into SectionChanges, and commit applies them
 * together with the VERSION records gathered in recorded_.
 */
#include "engine/SectionUpdater.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/ArchiveUnpacker.h"
#include "engine/FilePrefetch.h"
#include "engine/InstalledVersionsFile.h"
#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "engine/SafePath.h"
#include "engine/Section.h"
#include "engine/SectionChanges.h"
#include "engine/SectionLimits.h"
#include "engine/SectionReader.h"
#include "engine/SignedFiles.h"
#include "support/ErrorLog.h"
#include "support/FileFetch.h"
#include "support/FileHandle.h"
#include "support/FileMoves.h"
#include "support/RemoteArchive.h"
#include "support/RequestPath.h"

namespace {

// Added to the section's note when a VERSION line is reached after the section has already failed,
// in place of recording that version.
const char* const importantNote =
    "IMPORTANT NOTE: There was an error while installing this section. You may need to run the "
    "Installer again in order to ensure that this section works correctly.\n";

}  // namespace

SectionUpdater::SectionUpdater(Section& section, RunContext& run)
    : section_(section), run_(run), reader_(*section.reader_) {}

SectionUpdater::~SectionUpdater() = default;

void SectionUpdater::run() {
    // Every section shares its file's reader, so the reading position is first put back at this
    // section's start.
    section_.returnToStart();
    changes_ = std::make_unique<SectionChanges>(run_, section_.name_);
    // prefetch_ is built over *changes_, and is released before it at the end of run.
    prefetch_ = std::make_unique<FilePrefetch>(section_.mainpath_, run_, *changes_);
    bool done = false;
    while (!done && reader_.hasNext()) {
        if (run_.stopRequested()) {
            // Between two lines: what is under way is whole, what follows is left for later.
            fail("the installation was stopped before the section ended");
            logFailure("Stopped", "section " + section_.name_ +
                                      ": the installation was stopped before the section ended");
            break;
        }
        // carryOut returns true only at the body's END; a file that ends without one ends the loop
        // through hasNext. The status log is saved after every statement.
        done = carryOut(reader_.nextStatement());
        run_.saveStatusLog();
    }
    prefetch_.reset();
    commit();
    changes_.reset();
}

void SectionUpdater::commit() {
    // A section that failed anywhere applies nothing and records no version.
    if (section_.errored_) {
        return;
    }
    // Each record is the section's name and version written in the section language: NAME, the
    // name, VERSION, then the version, each on its own line.
    const auto record = [this](const std::string& version) {
        return "NAME\n" + section_.name_ + "\nVERSION\n" + version;
    };
    std::vector<std::string> records;
    for (const std::string& version : recorded_) {
        records.push_back(record(version));
    }
    InstalledVersionsFile* versions = run_.records();
    try {
        // With a versions file, its content after this section goes in with the changes, and a
        // successful commit tells the file so and writes nothing more. With no versions file, or a
        // commit that returns false, the records are written one by one at the end.
        if (changes_->commit(versions != nullptr
                                 ? std::optional(versions->contentAfterSection(records))
                                 : std::nullopt)) {
            if (versions != nullptr) {
                versions->sectionCommitted(records);
                return;
            }
        }
    } catch (const CommitRefused& refused) {
        // CommitRefused means nothing was applied. CommitUnfinished means part of the changes was
        // applied, and the rest is put in place at the next start.
        fail(std::string("its changes were not applied: ") + refused.what());
        logFailure("Commit",
                   "section " + section_.name_ + ": nothing of it was applied: " + refused.what());
        return;
    } catch (const CommitUnfinished& unfinished) {
        fail(std::string("not all its changes are in place: ") + unfinished.what());
        logFailure("Commit", "section " + section_.name_ + ": " + unfinished.what() +
                                 "; the next start puts the rest in place");
        return;
    }
    for (const std::string& version : recorded_) {
        section_.writeRecord(run_.versions().get(), version);
    }
}

bool SectionUpdater::carryOut(const SectionStatement& statement) {
    // Returns whether the body has ended.
    switch (statement.keyword) {
        case SectionKeyword::blank:
        case SectionKeyword::noauto:
            break;
        case SectionKeyword::folder:
            setFolder(folderNamed(statement.first));
            break;
        case SectionKeyword::subfolder:
            // Under a folder path p, the line x gives p + x + "/".
            if (folderpath_) {
                setFolder(*folderpath_ + statement.first + "/");
            } else {
                refuse("the SUBFOLDER line " + statement.first + " comes before any FOLDER line");
            }
            break;
        case SectionKeyword::url:
            url_ = statement.first;
            break;
        case SectionKeyword::name: {
            // A sub-section is applied by its own update.
            const int depth = section_.numParents();
            if (section_.readSubSection(depth, nullptr)) {
                reader_.skipBody(depth + 1);
            }
            break;
        }
        case SectionKeyword::end:
            return true;
        case SectionKeyword::desc:
            readDescription();
            break;
        case SectionKeyword::note:
            readNote();
            break;
        case SectionKeyword::version:
            recordVersion();
            break;
        case SectionKeyword::remove:
            // A name that localPath refuses has already marked the section failed and is skipped;
            // a RENAME needs both of its names accepted.
            if (const std::optional<std::string> file = localPath(statement.first)) {
                changes_->remove(*file);
            }
            break;
        case SectionKeyword::rename: {
            const std::optional<std::string> from = localPath(statement.first);
            const std::optional<std::string> to = localPath(statement.second);
            if (from && to) {
                changes_->rename(*from, *to);
            }
            break;
        }
        case SectionKeyword::file:
            fileLine(statement.first, statement.position);
            break;
    }
    return false;
}

void SectionUpdater::setFolder(const std::string& folder) {
    const InstallPath path = installPath(section_.mainpath_, folder);
    // A refused folder clears folderpath_, so every file line after it is refused until another
    // FOLDER line is accepted.
    if (!path) {
        folderpath_.reset();
        refuse("the folder " + printable(folder) + " " + path.refusal);
        return;
    }
    folderpath_ = path.relative;
    // An empty relative path is the main folder itself, which is not made.
    if (!folderpath_->empty()) {
        makeFolder(path.local);
    }
}

std::optional<std::string> SectionUpdater::localPath(const std::string& name) {
    if (!folderpath_) {
        refuse("the file " + name + " has no folder: no FOLDER line before it, or a refused one");
        return std::nullopt;
    }
    // The name is checked joined to the current folder, against the main folder; the refusal text
    // comes from installPath.
    const InstallPath path = installPath(section_.mainpath_, *folderpath_ + name);
    if (!path) {
        refuse("the file " + printable(name) + " " + path.refusal);
        return std::nullopt;
    }
    return path.local;
}

void SectionUpdater::fail(const std::string& cause) {
    section_.fail(run_, cause);
}

// Like fail, and also logged under Refused.
void SectionUpdater::refuse(const std::string& reason) {
    fail(reason);
    logFailure("Refused", "section " + section_.name_ + ": " + reason);
}

void SectionUpdater::readDescription() {
    // Only the position of the first description line is kept; the text is counted up to its end
    // line, not stored.
    section_.descStart_ = reader_.position();
    if (reader_.readBlock(SectionKeyword::desc, maxDescBytes, nullptr)) {
        logFailure("Section file", reader_.fileName() + ": a description of " + section_.name_ +
                                       " is longer than the program keeps; its end is left out");
    }
}

void SectionUpdater::readNote() {
    startNote();
    // Every note stays in memory until the closing page: the run's notes are bounded together.
    const std::size_t used = std::min(run_.notes().size(), maxNoteBytesPerRun);
    const std::size_t limit = std::min(maxDescBytes, maxNoteBytesPerRun - used);
    // The limit also counts the bytes already in the section's note, including its heading and
    // earlier notes. The message names the run's notes when their total, not this note alone,
    // narrowed the limit.
    if (reader_.readBlock(SectionKeyword::note, limit, &section_.note_)) {
        logFailure("Section file",
                   reader_.fileName() + ": a note of " + section_.name_ +
                       (limit < maxDescBytes ? " and the notes of the run before it are" : " is") +
                       " longer than the program keeps; its end is left out");
    }
}

void SectionUpdater::startNote() {
    // The heading is written once per section, before its first note or important note.
    if (!section_.hasinstallnote_) {
        section_.hasinstallnote_ = true;
        section_.note_ = "Post-Installation Notes for " + section_.name_ + "\n";
    }
}

void SectionUpdater::recordVersion() {
    // The version is recorded where its line stands, and only when nothing failed before; the
    // record goes in with the section's changes.
    if (section_.errored_) {
        startNote();
        section_.note_ += importantNote;
    } else {
        // The version recorded is the section's currentver_, not the line's own argument.
        recorded_.push_back(section_.currentver_);
    }
}

void SectionUpdater::fileLine(const std::string& file, std::int64_t position) {
    // A file line needs a URL line before it; without one the section fails and the line is
    // skipped.
    if (!url_) {
        refuse("the file " + file + " has no address: no URL line before it");
        return;
    }
    // A line fetched ahead had its path checked then, in the folder that the lines before it
    // lead into; nothing that could change it (a deletion, a rename) lies between.
    std::optional<std::string> local = prefetch_->checkedLocal(position);
    if (!local) {
        local = localPath(file);
    }
    if (!local) {
        return;
    }
    const std::string address = fileAddress(*url_, file);
    if (isArchiveName(file)) {
        std::unique_ptr<RemoteArchive> remote;
        // From the first host that answers for it; one that says it has none says so for all.
        const std::vector<std::string> addresses = run_.mirrors().addresses(address);
        for (std::size_t i = 0; !remote && i < addresses.size(); ++i) {
            try {
                remote = std::make_unique<RemoteArchive>(addresses[i]);
            } catch (const HttpError& failure) {
                // Trying stops at the last address, or when a host answered with an error that is
                // not transient. Otherwise the failure is logged, the host is marked failed, and
                // the next address is tried.
                if (i + 1 == addresses.size() || (failure.answered() && !failure.transient())) {
                    fail(file + ": " + failure.what());
                    logFailure(failure);
                    break;
                }
                logFailure("Mirror", std::string(failure.what()) + "; the archive is taken from " +
                                         addresses[i + 1]);
                run_.hostFailed(addresses[i]);
            } catch (const std::exception& failure) {
                fail(file + ": " + failure.what());
                logFailure(failure);
                break;
            }
        }
        archive(file, address, remote.get());
        return;
    }
    plainFile(file, address, *local, position);
}

void SectionUpdater::plainFile(const std::string& file, const std::string& address,
                               const std::string& local, std::int64_t position) {
    // One request: its response tells the length, and is the file's body when it is wanted. It
    // may be under way already, and the next lines' fetches start while this one is waited for.
    FilePrefetch::Fetch fetch = prefetch_->take(position, local);
    std::int64_t length = -1;
    try {
        if (!fetch.transfer) {
            fetch = prefetch_->fetch(address, local);
        }
        // The other connections go on with the next files while this one comes in.
        fetch.transfer->whileWaiting([this, carried = fetch.transfer.get()] {
            prefetch_->lookAhead(reader_, url_, folderpath_, carried);
        });
        prefetch_->lookAhead(reader_, url_, folderpath_, fetch.transfer.get());
        length = fetch.transfer->length();
        if (fetch.transfer->failure()) {
            throw HttpError(*fetch.transfer->failure());
        }
    } catch (const std::exception& failure) {
        // Judged by the length of a failed connection, -1, and fetched again, which fails in
        // turn.
        fetch.transfer.reset();
        fail(file + ": " + failure.what());
        logFailure(failure);
    }
    run_.notify(RunEvents::FileChecking{file});
    // The look that the fetch's decision rests on, taken when it started.
    const LocalFile found = fetch.transfer ? fetch.found : changes_->look(local);
    // wanted weighs the local file against the remote length. A file that is not wanted is
    // reported as skipped and left alone.
    const bool wanted = prefetch_->wanted(found, local, address, length);
    run_.notify(RunEvents::FileChecked{file, found.length, length, !wanted});
    if (!wanted) {
        return;
    }
    // beforeWrite is called here only after a failed fetch, which leaves no transfer, before
    // download fetches the file again.
    if (fetch.transfer == nullptr) {
        changes_->beforeWrite(local);
    }
    if (section_.download(run_, address, local, fetch.transfer.get())) {
        const std::shared_ptr<SignedFiles>& release = run_.signedFiles();
        // The written file is recorded with the digest that the signed release lists for its
        // address, when there is a release.
        changes_->written(local, release ? release->listedDigest(address) : std::nullopt, true);
    }
}

void SectionUpdater::archive(const std::string& file, const std::string& address,
                             RemoteArchive* remote) {
    run_.notify(RunEvents::FileChecking{file});
    // Without a connection (already described) there is nothing to read.
    if (remote != nullptr) {
        try {
            // Entries go into the current folder through the same SectionChanges as plain files;
            // with a signed release they are checked against what it lists for this address.
            ArchiveUnpacker unpacker(run_, *changes_, *folderpath_, section_.name_);
            if (std::shared_ptr<SignedFiles> release = run_.signedFiles()) {
                unpacker.verifyAgainst(std::move(release), address);
            }
            unpacker.unpack(*remote);
        } catch (const RefusedPath& refusal) {
            // A refused entry path is logged as a refusal, without the archive's name.
            fail(refusal.what());
            logFailure("Refused", refusal.what());
        } catch (const std::exception& failure) {
            // The rest of the archive is left alone.
            fail(file + ": " + failure.what());
            logFailure(failure);
        }
    }
    run_.notify(RunEvents::ArchiveDone{file});
}
