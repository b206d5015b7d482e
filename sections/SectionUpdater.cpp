#include "sections/SectionUpdater.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/KorvaneInstaller.h"
#include "sections/ArchiveUnpacker.h"
#include "sections/InstallerSection.h"
#include "sections/LocalFiles.h"
#include "sections/SafePath.h"
#include "sections/SectionBar.h"
#include "sections/SectionLimits.h"
#include "sections/StatusLog.h"
#include "support/ErrorLog.h"
#include "support/FileFetch.h"
#include "support/FileHandle.h"
#include "support/FileMoves.h"
#include "support/QvFileIO.h"
#include "support/RemoteArchive.h"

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

void SectionUpdater::run() {
    section_.returnToStart();
    QvFileIO& reader = *section_.modtextfile_;
    bool done = false;
    while (!done && reader.hasNext()) {
        refreshFrame();
        done = carryOut(nextLine(reader));
        saveStatusLog(section_.mainpath_);
    }
}

bool SectionUpdater::carryOut(const std::string& line) {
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
        section_.desc_.clear();
        readBlock("ENDDESC", section_.desc_, "description");
    } else if (line == "NOTE") {
        startNote();
        readBlock("ENDNOTE", section_.note_, "note");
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
        fileLine(line);
    }
    return false;
}

void SectionUpdater::setFolder(const std::string& folder) {
    folderpath_ = confinedPath(folder);
    if (!folderpath_) {
        refuse("the folder " + folder + " lies outside the install directory");
        return;
    }
    if (!folderpath_->empty()) {
        makeFolder(section_.mainpath_ + *folderpath_);
    }
}

std::optional<std::string> SectionUpdater::localPath(const std::string& name) {
    if (!folderpath_) {
        refuse("the file " + name + " has no folder: no FOLDER line before it, or a refused one");
        return std::nullopt;
    }
    std::optional<std::string> path = confinedPath(*folderpath_ + name);
    if (!path) {
        refuse("the file " + name + " lies outside the install directory");
        return std::nullopt;
    }
    return section_.mainpath_ + *path;
}

void SectionUpdater::refuse(const std::string& reason) {
    section_.errored_ = true;
    logFailure("Refused", "section " + section_.name_ + ": " + reason);
}

void SectionUpdater::readBlock(const char* endLine, std::string& into, const char* what) {
    bool cut = false;
    while (std::optional<std::string> text = section_.modtextfile_->readFromFile()) {
        if (*text == endLine) {
            break;
        }
        if (into.size() + text->size() < maxDescBytes) {
            into.append(*text).append("\n");
        } else {
            cut = true;
        }
    }
    if (cut) {
        logFailure("Section file", section_.filename_ + ": a " + what + " of " + section_.name_ +
                                       " is longer than the program keeps; its end is left out");
    }
}

void SectionUpdater::startNote() {
    if (!section_.hasinstallnote_) {
        section_.hasinstallnote_ = true;
        section_.note_ = "Post-Installation Notes for " + section_.name_ + "\n";
    }
}

void SectionUpdater::fileLine(const std::string& file) {
    if (!url_) {
        refuse("the file " + file + " has no address: no URL line before it");
        return;
    }
    const std::optional<std::string> local = localPath(file);
    if (!local) {
        return;
    }
    const std::string address = *url_ + file;
    if (isArchiveName(file)) {
        std::unique_ptr<RemoteArchive> remote;
        try {
            remote = std::make_unique<RemoteArchive>(address);
        } catch (const std::exception& failure) {
            section_.errored_ = true;
            logFailure(failure);
        }
        archive(file, remote.get());
        return;
    }
    plainFile(file, address, *local);
}

void SectionUpdater::plainFile(const std::string& file, const std::string& address,
                               const std::string& local) {
    const auto wanted = [local](std::int64_t length) {
        return !(isFile(local) && fileLength(local) == length);
    };
    // One request: its response tells the length, and is the file's body when it is wanted.
    std::unique_ptr<FileFetch> fetch;
    std::int64_t length = -1;
    try {
        fetch = std::make_unique<FileFetch>(address, local, InstallerSection::partialFiles().get(),
                                            wanted);
        length = fetch->length();
        if (fetch->failure()) {
            throw *fetch->failure();
        }
    } catch (const std::exception& failure) {
        // Judged by the length of a failed connection, -1, and fetched again, which fails in
        // turn.
        fetch.reset();
        section_.errored_ = true;
        logFailure(failure);
    }
    appendStatus("Checking: " + file + "\n");
    appendStatus("Current File Size: " + std::to_string(fileLength(local)) + "\n");
    appendStatus("New File Size: " + std::to_string(length) + "\n");
    if (!wanted(length)) {
        appendStatus("The File " + file + " is up to date.\n");
        return;
    }
    appendStatus("The File " + file + " is out of date.\n");
    if (fetch) {
        section_.download(*fetch, local);
    } else {
        section_.download(address, local);
    }
}

void SectionUpdater::archive(const std::string& file, RemoteArchive* remote) {
    appendStatus("Checking: " + file + "\n");
    // Without a connection (already described) there is nothing to read.
    if (remote != nullptr) {
        try {
            ArchiveUnpacker(section_.mainpath_, *folderpath_, section_.name_).unpack(*remote);
        } catch (const std::exception& failure) {
            // The rest of the archive is left alone.
            section_.errored_ = true;
            logFailure(failure);
        }
    }
    appendStatus("Finished  with Zip File: " + file + "\n");
}
