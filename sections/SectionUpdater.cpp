#include "sections/SectionUpdater.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/KorvaneInstaller.h"
#include "sections/ArchiveUnpacker.h"
#include "sections/FilePrefetch.h"
#include "sections/InstallerSection.h"
#include "sections/LocalFiles.h"
#include "sections/SafePath.h"
#include "sections/SectionBar.h"
#include "sections/SectionLimits.h"
#include "sections/SignedFiles.h"
#include "sections/StatusLog.h"
#include "sections/TextBlock.h"
#include "support/ErrorLog.h"
#include "support/FileFetch.h"
#include "support/FileHandle.h"
#include "support/FileMoves.h"
#include "support/QvFileIO.h"
#include "support/RemoteArchive.h"
#include "support/RequestPath.h"

namespace {

const char* const importantNote =
    "IMPORTANT NOTE: There was an error while installing this section. You may need to run the "
    "Installer again in order to ensure that this section works correctly.\n";

void appendStatus(const std::string& line) {
    KorvaneInstaller::status().append(line);
}

// The next line, or the empty text at the end of the file, where no keyword can match.
std::string nextLine(QvFileIO& reader) {
    return reader.readFromFile().value_or(std::string());
}

bool isArchiveName(const std::string& file) {
    if (file.size() < 3) {
        return false;
    }
    const std::string tail = file.substr(file.size() - 3);
    return (tail[0] == 'z' || tail[0] == 'Z') && (tail[1] == 'i' || tail[1] == 'I') &&
           (tail[2] == 'p' || tail[2] == 'P');
}

}  // namespace

SectionUpdater::SectionUpdater(InstallerSection& section) : section_(section) {}

SectionUpdater::~SectionUpdater() = default;

void SectionUpdater::run() {
    section_.returnToStart();
    QvFileIO& reader = *section_.modtextfile_;
    prefetch_ =
        std::make_unique<FilePrefetch>(section_.mainpath_, InstallerSection::partialFiles().get());
    bool done = false;
    while (!done && reader.hasNext()) {
        refreshFrame();
        const std::int64_t position = reader.position();
        done = carryOut(nextLine(reader), position);
        saveStatusLog(section_.mainpath_);
    }
    prefetch_.reset();
}

bool SectionUpdater::carryOut(const std::string& line, std::int64_t position) {
    QvFileIO& reader = *section_.modtextfile_;
    if (line.empty() || line == "NOAUTO") {
        return false;
    }
    if (line == "FOLDER") {
        const std::string folder = nextLine(reader);
        // A single backslash is the install directory itself, whatever the separator.
        setFolder(folder == "\\" || folder.empty() ? std::string() : folder + "/");
    } else if (line == "SUBFOLDER") {
        const std::string folder = nextLine(reader);
        if (folderpath_) {
            setFolder(*folderpath_ + folder + "/");
        } else {
            refuse("the SUBFOLDER line " + folder + " comes before any FOLDER line");
        }
    } else if (line == "URL") {
        url_ = nextLine(reader);
    } else if (line == "NAME") {
        // A sub-section is applied by its own update.
        const int depth = section_.numParents();
        if (std::shared_ptr<InstallerSection> sub = section_.readSubSection(depth, nullptr)) {
            sub->skipAt(depth + 1, nullptr);
        }
    } else if (line == "END") {
        return true;
    } else if (line == "DESC") {
        readDescription();
    } else if (line == "NOTE") {
        readNote();
    } else if (line == "VERSION") {
        // The version is recorded where its line stands, and only when nothing failed before.
        if (section_.errored_) {
            startNote();
            section_.note_ += importantNote;
        } else {
            section_.writeRecord(section_.currentver_);
        }
        nextLine(reader);
    } else if (line == "DELETE") {
        if (const std::optional<std::string> file = localPath(nextLine(reader))) {
            std::error_code error;
            std::filesystem::remove(nativePath(*file), error);
        }
    } else if (line == "RENAME") {
        const std::optional<std::string> from = localPath(nextLine(reader));
        const std::optional<std::string> to = localPath(nextLine(reader));
        if (from && to) {
            // A file that is there already, a backup of an earlier run say, stays.
            renameNoReplace(*from, *to);
        }
    } else {
        fileLine(line, position);
    }
    return false;
}

void SectionUpdater::setFolder(const std::string& folder) {
    const InstallPath path = installPath(section_.mainpath_, folder);
    if (!path) {
        folderpath_.reset();
        refuse("the folder " + printable(folder) + " " + path.refusal);
        return;
    }
    folderpath_ = path.relative;
    if (!folderpath_->empty()) {
        makeFolder(path.local);
    }
}

std::optional<std::string> SectionUpdater::localPath(const std::string& name) {
    if (!folderpath_) {
        refuse("the file " + name + " has no folder: no FOLDER line before it, or a refused one");
        return std::nullopt;
    }
    const InstallPath path = installPath(section_.mainpath_, *folderpath_ + name);
    if (!path) {
        refuse("the file " + printable(name) + " " + path.refusal);
        return std::nullopt;
    }
    return path.local;
}

void SectionUpdater::refuse(const std::string& reason) {
    section_.errored_ = true;
    logFailure("Refused", "section " + section_.name_ + ": " + reason);
}

void SectionUpdater::readDescription() {
    QvFileIO& reader = *section_.modtextfile_;
    section_.descStart_ = reader.position();
    if (readTextBlock(reader, "ENDDESC", maxDescBytes, nullptr)) {
        logFailure("Section file", section_.filename_ + ": a description of " + section_.name_ +
                                       " is longer than the program keeps; its end is left out");
    }
}

void SectionUpdater::readNote() {
    startNote();
    // Every note stays in memory until the closing page: the run's notes are bounded together.
    const std::size_t used = std::min(KorvaneInstaller::installnotes().size(), maxNoteBytesPerRun);
    const std::size_t limit = std::min(maxDescBytes, maxNoteBytesPerRun - used);
    if (readTextBlock(*section_.modtextfile_, "ENDNOTE", limit, &section_.note_)) {
        logFailure("Section file",
                   section_.filename_ + ": a note of " + section_.name_ +
                       (limit < maxDescBytes ? " and the notes of the run before it are" : " is") +
                       " longer than the program keeps; its end is left out");
    }
}

void SectionUpdater::startNote() {
    if (!section_.hasinstallnote_) {
        section_.hasinstallnote_ = true;
        section_.note_ = "Post-Installation Notes for " + section_.name_ + "\n";
    }
}

void SectionUpdater::fileLine(const std::string& file, std::int64_t position) {
    if (!url_) {
        refuse("the file " + file + " has no address: no URL line before it");
        return;
    }
    // A line fetched ahead had its path checked then; nothing that could change it (a folder,
    // a deletion, a rename) lies between.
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
        try {
            remote = std::make_unique<RemoteArchive>(address);
        } catch (const std::exception& failure) {
            section_.errored_ = true;
            logFailure(failure);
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
            fetch = FilePrefetch::fetch(address, local, InstallerSection::partialFiles().get());
        }
        prefetch_->lookAhead(*section_.modtextfile_, url_, folderpath_);
        length = fetch.transfer->length();
        if (fetch.transfer->failure()) {
            throw HttpError(*fetch.transfer->failure());
        }
    } catch (const std::exception& failure) {
        // Judged by the length of a failed connection, -1, and fetched again, which fails in
        // turn.
        fetch.transfer.reset();
        section_.errored_ = true;
        logFailure(failure);
    }
    appendStatus("Checking: " + file + "\n");
    // The look that the fetch's decision rests on, taken when it started.
    const LocalFile found = fetch.transfer ? fetch.found : localFile(local);
    appendStatus("Current File Size: " + std::to_string(found.length) + "\n");
    appendStatus("New File Size: " + std::to_string(length) + "\n");
    if (!FilePrefetch::wanted(found, local, address, length)) {
        appendStatus("The File " + file + " is up to date.\n");
        return;
    }
    appendStatus("The File " + file + " is out of date.\n");
    const bool installed = fetch.transfer ? section_.download(*fetch.transfer, local)
                                          : section_.download(address, local);
    const std::shared_ptr<SignedFiles> release = InstallerSection::signedFiles();
    if (installed && release) {
        // Its bytes were checked: the next run need not hash it.
        release->installed(local, address);
    }
}

void SectionUpdater::archive(const std::string& file, const std::string& address,
                             RemoteArchive* remote) {
    appendStatus("Checking: " + file + "\n");
    // Without a connection (already described) there is nothing to read.
    if (remote != nullptr) {
        try {
            ArchiveUnpacker unpacker(section_.mainpath_, *folderpath_, section_.name_);
            if (std::shared_ptr<SignedFiles> release = InstallerSection::signedFiles()) {
                unpacker.verifyAgainst(std::move(release), address);
            }
            unpacker.unpack(*remote);
        } catch (const RefusedPath& refusal) {
            section_.errored_ = true;
            logFailure("Refused", refusal.what());
        } catch (const std::exception& failure) {
            // The rest of the archive is left alone.
            section_.errored_ = true;
            logFailure(failure);
        }
    }
    appendStatus("Finished  with Zip File: " + file + "\n");
}
