#include "engine/Section.h"

#include <QString>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "engine/InstallLayout.h"
#include "engine/RunContext.h"
#include "engine/SafePath.h"
#include "engine/SectionLimits.h"
#include "engine/SectionReader.h"
#include "engine/SectionUpdater.h"
#include "engine/SignedFiles.h"
#include "engine/TransferEvents.h"
#include "support/ErrorLog.h"
#include "support/FileFetch.h"
#include "support/QvFileIO.h"

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

/// What one listing of a file's sections has used up and run into.
struct Section::Walk {
    int sectionsLeft = maxSectionsPerFile;
    bool tooDeep = false;
    bool tooMany = false;
    // What version scans found from the places they passed, by reading position and depth
    // (none: no version up to the end of the file). A section without a version line of its
    // own reads on where the scans of the sections after it go too: each place is read once.
    std::map<std::pair<std::int64_t, int>, std::shared_ptr<const std::string>> versionFrom;
};

Section::Section(std::string mainpath, std::shared_ptr<SectionReader> reader,
                 std::shared_ptr<Section> parent)
    : reader_(std::move(reader)), mainpath_(std::move(mainpath)), parent_(std::move(parent)) {
    std::optional<SectionHeader> header = reader_->readHeader();
    if (!header) {
        return;
    }
    exists_ = true;
    name_ = std::move(header->name);
    noauto_ = header->noauto;
    start_ = header->start;
    descStart_ = header->descStart;
}

Section::~Section() = default;

Section::List Section::getSections(bool autoSelect, bool installedonly, QvFileIO* versions) {
    Walk walk;
    List sections = listSections(autoSelect, installedonly, versions, numParents(), walk, false);
    // The file is read again only to apply a section: no file stays open per section file.
    reader_->close();
    if (walk.tooDeep) {
        logFailure("Section file", reader_->fileName() + ": sections nest deeper than " +
                                       std::to_string(maxSectionDepth) +
                                       " levels; the deeper ones are read as plain lines");
    }
    if (walk.tooMany) {
        logFailure("Section file", reader_->fileName() + ": more than " +
                                       std::to_string(maxSectionsPerFile) +
                                       " sections; the rest of the file is left out");
    }
    return sections;
}

Section::List Section::listSections(bool autoSelect, bool installedonly, QvFileIO* versions,
                                    int depth, Walk& walk, bool nested) {
    if (!exists_) {
        return {};
    }
    returnToStart();
    List result{shared_from_this()};
    --walk.sectionsLeft;
    if (!noauto_ && autoSelect) {
        setSelected(true);
    }
    oldver_ = MAYBE2;
    scanVersion(depth, walk);
    lookUpInstalledVersion();

    if (sameIgnoringCase(currentver_, oldver_) || (installedonly && oldver_ == MAYBE2)) {
        enabled_ = false;
        if (oldver_ == MAYBE2) {
            setSelected(false);
        } else {
            // The installed version is carried over, in its own spelling.
            writeRecord(versions, oldver_);
            setSelected(true);
        }
    }
    returnToStart();

    // Sub-sections, and after a top-level section's "END" the file's further top-level
    // sections, which start again from the options.
    bool childAuto = autoSelect && !noauto_;
    std::shared_ptr<Section> childParent = shared_from_this();
    SectionReader& reader = *reader_;
    while (reader.hasNext()) {
        const std::string line = reader.nextLine();
        if (line == "NAME") {
            if (walk.sectionsLeft <= 0) {
                walk.tooMany = true;
                break;
            }
            if (std::shared_ptr<Section> child = readSubSection(depth, &walk)) {
                child->parent_ = childParent;
                List children =
                    child->listSections(childAuto, installedonly, versions, depth + 1, walk, true);
                result.insert(result.end(), children.begin(), children.end());
            }
        } else if (line == "END") {
            // A top-level section listed from another one's scan ends here too: that scan
            // goes on with the same state, so the file's top-level sections are listed one
            // after the other instead of each inside the one before.
            if (parent_ || nested) {
                break;
            }
            childAuto = autoSelect;
            childParent.reset();
        }
    }
    return result;
}

void Section::scanVersion(int depth, Walk& walk) {
    SectionReader& reader = *reader_;
    std::shared_ptr<const std::string> found;
    std::vector<std::int64_t> passed;
    while (!found && reader.hasNext()) {
        const std::string line = reader.nextLine();
        if (line == "VERSION") {
            // A "VERSION" line that ends the file names no version, and one that reads "MAYBE"
            // leaves the section as if it had none: the scan goes on.
            std::optional<std::string> version = reader.readLine();
            if (version && *version != MAYBE) {
                found = std::make_shared<const std::string>(
                    keptText(std::move(*version), reader.fileName(), "version"));
            }
            continue;
        }
        if (line == "NAME") {
            // Nothing inside a sub-section counts.
            if (std::shared_ptr<Section> sub = readSubSection(depth, &walk)) {
                reader.skipBody(depth + 1, &walk.tooDeep);
            }
        } else if (line != "END") {
            continue;
        }
        const std::pair place{reader.position(), depth};
        if (const auto known = walk.versionFrom.find(place); known != walk.versionFrom.end()) {
            found = known->second;
            break;
        }
        passed.push_back(place.first);
    }
    for (const std::int64_t position : passed) {
        walk.versionFrom.emplace(std::pair{position, depth}, found);
    }
    currentver_ = found ? *found : MAYBE;
}

void Section::lookUpInstalledVersion() {
    const InstallLayout layout(mainpath_);
    QvFileIO installed(layout.installedVersions());
    const auto next = [&installed] { return installed.readFromFile().value_or(std::string()); };
    while (oldver_ == MAYBE2 && installed.hasNext()) {
        if (next() != "NAME" || !installed.hasNext()) {
            continue;
        }
        if (next() != name_ || !installed.hasNext()) {
            continue;
        }
        if (next() != "VERSION" || !installed.hasNext()) {
            continue;
        }
        oldver_ = keptText(next(), InstallLayout::installedVersionsName, "version");
    }
}

std::shared_ptr<Section> Section::readSubSection(int depth, Walk* walk) {
    // Each level of nesting is a level of recursion: a file cannot be let to nest without end.
    if (depth + 1 > maxSectionDepth) {
        if (walk != nullptr) {
            walk->tooDeep = true;
        }
        return nullptr;
    }
    return std::make_shared<Section>(mainpath_, reader_);
}

void Section::returnToStart() {
    // The place where the header parse found the name: no scan of the file from its start.
    reader_->returnTo(start_);
}

void Section::skip() {
    reader_->skipBody(numParents());
}

std::string Section::desc() const {
    std::string text;
    if (descStart_ < 0) {
        return text;
    }
    SectionReader& reader = *reader_;
    const std::int64_t at = reader.position();
    if (reader.returnTo(descStart_)) {
        reader.readBlock(SectionKeyword::desc, maxDescBytes, &text);
        reader.returnTo(at);
        reader.close();
    }
    return text;
}

std::vector<SectionFileLine> Section::fileLines() const {
    std::vector<SectionFileLine> lines;
    // A reader of its own, without the trace of the names it passes, which are no step of the
    // run, and without moving the reading position that the file's sections share.
    SectionReader reader(reader_->file().filename(), reader_->fileName());
    if (!reader.returnTo(start_)) {
        return lines;
    }
    const int depth = numParents();
    std::optional<std::string> folder;
    std::optional<std::string> url;
    const auto setFolder = [this, &folder](const std::string& relative) {
        const InstallPath path = installPath(mainpath_, relative);
        folder = path ? std::optional<std::string>(path.relative) : std::nullopt;
    };
    bool done = false;
    while (!done && reader.hasNext()) {
        const SectionStatement statement = reader.nextStatement();
        switch (statement.keyword) {
            case SectionKeyword::folder:
                setFolder(statement.first == "\\" || statement.first.empty()
                              ? std::string()
                              : statement.first + "/");
                break;
            case SectionKeyword::subfolder:
                if (folder) {
                    setFolder(*folder + statement.first + "/");
                }
                break;
            case SectionKeyword::url:
                url = statement.first;
                break;
            case SectionKeyword::name:
                // A sub-section is a section of its own; one nested too deep is read as lines.
                if (depth + 1 <= maxSectionDepth) {
                    reader.readHeader();
                    reader.skipBody(depth + 1);
                }
                break;
            case SectionKeyword::desc:
            case SectionKeyword::note:
                reader.skipBlock(statement.keyword);
                break;
            case SectionKeyword::end:
                done = true;
                break;
            case SectionKeyword::file:
                if (url && folder) {
                    const InstallPath path = installPath(mainpath_, *folder + statement.first);
                    if (path) {
                        lines.push_back({*url + statement.first, *folder, path.local,
                                         isArchiveName(statement.first)});
                    }
                }
                break;
            default:
                break;
        }
    }
    return lines;
}

bool Section::isTreeSelected() const {
    for (const Section* section = this; section != nullptr; section = section->parent_.get()) {
        if (!section->selected_) {
            return false;
        }
    }
    return true;
}

int Section::numParents() const {
    int count = 0;
    for (const Section* section = parent_.get(); section != nullptr;
         section = section->parent_.get()) {
        ++count;
    }
    return count;
}

bool Section::upToDate() const {
    return sameIgnoringCase(currentver_, oldver_);
}

void Section::update(RunContext& run) {
    const bool applied = isTreeSelected() && !upToDate();
    if (applied) {
        SectionUpdater(*this, run).run();
        reader_->close();
        if (errored_ && installed()) {
            // Nothing of it was applied: what was installed stays, and so does its record.
            writeRecord(run.versions().get(), oldver_);
        }
    } else if (!isTreeSelected() && installed()) {
        // Left out this time, but installed: it stays on record.
        writeRecord(run.versions().get(), oldver_);
    }
    run.notify(RunEvents::SectionDone{name_, applied, errored_});
    if (hasinstallnote_) {
        note_ += "\n\n";
        run.notify(RunEvents::NotesAdded{note_});
    }
}

void Section::writeRecord(QvFileIO* versions, const std::string& version) const {
    if (versions == nullptr) {
        return;
    }
    versions->writeToFile("NAME\n" + name_ + "\nVERSION\n" + version);
    if (versions->lastWriteFailed()) {
        logFailure("Version record", "the version " + version + " of " + name_ +
                                         " could not be written to " + versions->filename());
    }
}

bool Section::download(RunContext& run, const std::string& address, const std::string& local,
                       FileFetch* fetch) {
    TransferEvents progress(run, RunEvents::Transfer::sectionFile, local);
    try {
        if (fetch != nullptr) {
            fetch->complete(FILTER, progress);
        } else {
            std::optional<ContentCheck> check;
            if (const std::shared_ptr<SignedFiles>& release = run.signedFiles()) {
                check = release->fileCheck(address);
            }
            installFile(address, local, FILTER, progress, run.journal(), std::move(check), true);
        }
        return true;
    } catch (const std::exception& failure) {
        logFailure(failure);
        fail(run, local + ": " + failure.what());
        return false;
    }
}

void Section::fail(RunContext& run, const std::string& cause) {
    if (errored_) {
        return;
    }
    errored_ = true;
    failure_ = cause;
    run.notify(RunEvents::SectionFailed{name_, cause});
}
