#include "sections/InstallerSection.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>
#include <exception>
#include <map>
#include <utility>

#include "app/KorvaneInstaller.h"
#include "sections/ElidedCheckBox.h"
#include "sections/HelpDialog.h"
#include "sections/SectionBar.h"
#include "sections/SectionLimits.h"
#include "sections/SectionUpdater.h"
#include "sections/TextBlock.h"
#include "support/Download.h"
#include "support/ErrorLog.h"
#include "support/FileFetch.h"
#include "support/PartialFiles.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"
#include "support/StandardOutput.h"

namespace {

constexpr int strutPixels = 15;

void appendStatus(const std::string& line) {
    KorvaneInstaller::status().append(line);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// `text` cut to what the program keeps of a name or a version, at a character's start.
std::string kept(std::string text, const std::string& file, const char* what) {
    if (text.size() > maxNameBytes) {
        std::size_t end = maxNameBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
            --end;
        }
        text.resize(end);
        logFailure("Section file", file + ": a " + what + " longer than " +
                                       std::to_string(maxNameBytes) + " bytes is cut");
    }
    return text;
}

// The next line, or the empty text at the end of the file, where no keyword can match.
std::string nextLine(QvFileIO& reader) {
    return reader.readFromFile().value_or(std::string());
}

}  // namespace

/// What one listing of a file's sections has used up and run into.
struct InstallerSection::Walk {
    int sectionsLeft = maxSectionsPerFile;
    bool tooDeep = false;
    bool tooMany = false;
    // What version scans found from the places they passed, by reading position and depth
    // (none: no version up to the end of the file). A section without a version line of its
    // own reads on where the scans of the sections after it go too: each place is read once.
    std::map<std::pair<std::int64_t, int>, std::shared_ptr<const std::string>> versionFrom;
};

ProgressBar* InstallerSection::progressbar_ = nullptr;
std::shared_ptr<QvFileIO> InstallerSection::versiontrack_;
std::shared_ptr<PartialFiles> InstallerSection::partialFiles_;

InstallerSection::InstallerSection(std::string mainpath, std::string filename,
                                   std::shared_ptr<QvFileIO> modtextfile)
    : modtextfile_(std::move(modtextfile)),
      mainpath_(std::move(mainpath)),
      filename_(std::move(filename)) {
    parseHeader();
}

InstallerSection::InstallerSection(const std::string& mainpath, const std::string& filename)
    : InstallerSection(mainpath, filename,
                       std::make_shared<QvFileIO>(mainpath + "Installer" +
                                                  std::string(pathSeparator) + filename)) {}

InstallerSection::InstallerSection(std::string mainpath, std::string filename,
                                   std::shared_ptr<QvFileIO> modtextfile,
                                   std::shared_ptr<InstallerSection> parent)
    : InstallerSection(std::move(mainpath), std::move(filename), std::move(modtextfile)) {
    parent_ = std::move(parent);
}

InstallerSection::~InstallerSection() = default;

void InstallerSection::parseHeader() {
    QvFileIO& reader = *modtextfile_;
    // The selection page's reader stands on the file's first "NAME" line; every other caller
    // has read that line already.
    std::optional<std::string> name = reader.readFromFile();
    if (name == "NAME") {
        name = reader.readFromFile();
    }
    start_ = reader.position();
    // The line after the name is tested for "NOAUTO" and "DESC": a file that ends before it
    // holds no section.
    std::optional<std::string> line = reader.readFromFile();
    if (!name || !line) {
        return;
    }
    exists_ = true;
    name_ = kept(std::move(*name), filename_, "section name");
    if (*line == "NOAUTO") {
        noauto_ = true;
        line = reader.readFromFile();
    }
    if (line == "DESC") {
        // Only its place is kept: a server's descriptions cost no memory until one is shown.
        descStart_ = reader.position();
        if (readTextBlock(reader, "ENDDESC", maxDescBytes, nullptr)) {
            logFailure("Section file",
                       filename_ + ": the description of " + name_ +
                           " is longer than the program keeps; its end is left out");
        }
    }
    printLine(name_);
}

InstallerSection::List InstallerSection::getSections(bool autoSelect, bool installedonly) {
    Walk walk;
    List sections = listSections(autoSelect, installedonly, numParents(), walk, false);
    // The file is read again only to apply a section: no file stays open per section file.
    modtextfile_->closeReader();
    if (walk.tooDeep) {
        logFailure("Section file", filename_ + ": sections nest deeper than " +
                                       std::to_string(maxSectionDepth) +
                                       " levels; the deeper ones are read as plain lines");
    }
    if (walk.tooMany) {
        logFailure("Section file", filename_ + ": more than " + std::to_string(maxSectionsPerFile) +
                                       " sections; the rest of the file is left out");
    }
    return sections;
}

InstallerSection::List InstallerSection::listSections(bool autoSelect, bool installedonly,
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
        setEnabled(false);
        if (oldver_ == MAYBE2) {
            setSelected(false);
        } else {
            // The installed version is carried over, in its own spelling.
            writeRecord(oldver_);
            setSelected(true);
        }
    }
    returnToStart();

    // Sub-sections, and after a top-level section's "END" the file's further top-level
    // sections, which start again from the options.
    bool childAuto = autoSelect && !noauto_;
    std::shared_ptr<InstallerSection> childParent = shared_from_this();
    QvFileIO& reader = *modtextfile_;
    while (reader.hasNext()) {
        const std::string line = nextLine(reader);
        if (line == "NAME") {
            if (walk.sectionsLeft <= 0) {
                walk.tooMany = true;
                break;
            }
            if (std::shared_ptr<InstallerSection> child = readSubSection(depth, &walk)) {
                child->parent_ = childParent;
                List children =
                    child->listSections(childAuto, installedonly, depth + 1, walk, true);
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

void InstallerSection::scanVersion(int depth, Walk& walk) {
    QvFileIO& reader = *modtextfile_;
    std::shared_ptr<const std::string> found;
    std::vector<std::int64_t> passed;
    while (!found && reader.hasNext()) {
        const std::string line = nextLine(reader);
        if (line == "VERSION") {
            // A "VERSION" line that ends the file names no version, and one that reads "MAYBE"
            // leaves the section as if it had none: the scan goes on.
            std::optional<std::string> version = reader.readFromFile();
            if (version && *version != MAYBE) {
                found = std::make_shared<const std::string>(
                    kept(std::move(*version), filename_, "version"));
            }
            continue;
        }
        if (line == "NAME") {
            // Nothing inside a sub-section counts.
            if (std::shared_ptr<InstallerSection> sub = readSubSection(depth, &walk)) {
                sub->skipAt(depth + 1, &walk);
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

void InstallerSection::lookUpInstalledVersion() {
    QvFileIO installed(mainpath_ + "Installer" + std::string(pathSeparator) +
                       "installedversions.txt");
    while (oldver_ == MAYBE2 && installed.hasNext()) {
        if (nextLine(installed) != "NAME" || !installed.hasNext()) {
            continue;
        }
        if (nextLine(installed) != name_ || !installed.hasNext()) {
            continue;
        }
        if (nextLine(installed) != "VERSION" || !installed.hasNext()) {
            continue;
        }
        oldver_ = kept(nextLine(installed), "installedversions.txt", "version");
    }
}

std::shared_ptr<InstallerSection> InstallerSection::readSubSection(int depth, Walk* walk) {
    // Each level of nesting is a level of recursion: a file cannot be let to nest without end.
    if (depth + 1 > maxSectionDepth) {
        if (walk != nullptr) {
            walk->tooDeep = true;
        }
        return nullptr;
    }
    return std::make_shared<InstallerSection>(mainpath_, filename_, modtextfile_);
}

void InstallerSection::returnToStart() {
    // The place where the header parse found the name: no scan of the file from its start.
    modtextfile_->returnTo(start_);
}

void InstallerSection::skip() {
    skipAt(numParents(), nullptr);
}

void InstallerSection::skipAt(int depth, Walk* walk) {
    QvFileIO& reader = *modtextfile_;
    while (reader.hasNext()) {
        const std::string line = nextLine(reader);
        if (line == "NAME") {
            if (std::shared_ptr<InstallerSection> sub = readSubSection(depth, walk)) {
                sub->skipAt(depth + 1, walk);
            }
        } else if (line == "END") {
            return;
        }
    }
}

void InstallerSection::actionPerformed(const std::string& command) {
    if (command != "GETHELP") {
        return;
    }
    HelpDialog dialog(QString::fromStdString(KorvaneInstaller::name()),
                      QString::fromStdString("Description of " + name_ + ":\n" + desc()));
    dialog.exec();
}

std::unique_ptr<QWidget> InstallerSection::getPanel() {
    ensureControls();
    auto panel = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(panel.get());  // owned by the panel
    row->setContentsMargins(0, 0, 0, 0);
    for (int level = numParents(); level > 0; --level) {
        row->addSpacing(strutPixels);
    }
    row->addWidget(selectbox_.get());
    row->addStretch(1);
    row->addWidget(help_.get());
    return panel;
}

void InstallerSection::ensureControls() {
    if (!selectbox_) {
        ElidedCheckBox* box = selectbox_.emplace(QString::fromStdString(name_));
        box->setChecked(selected_);
        box->setEnabled(enabled_);
        box->setAccessibleDescription(QString::fromStdString(levelText()));
        // Every change of the box but the program's own (setSelected blocks the signal) is the
        // user's: a click and Space, but also a screen reader's Toggle, which emits no click.
        QObject::connect(box, &QCheckBox::toggled, [this](bool on) {
            selected_ = on;
            if (listener_) {
                listener_(name_);
            }
        });
    }
    if (!help_) {
        QPushButton* button = help_.emplace(QStringLiteral("What's this?"));
        button->setAccessibleName(QString::fromStdString("What's this? " + name_));
        button->setAutoDefault(true);
        QObject::connect(button, &QPushButton::clicked, [this] { actionPerformed("GETHELP"); });
    }
}

std::string InstallerSection::desc() const {
    std::string text;
    if (descStart_ < 0) {
        return text;
    }
    QvFileIO& reader = *modtextfile_;
    const std::int64_t at = reader.position();
    if (reader.returnTo(descStart_)) {
        readTextBlock(reader, "ENDDESC", maxDescBytes, &text);
        reader.returnTo(at);
        reader.closeReader();
    }
    return text;
}

bool InstallerSection::isSelected() const {
    return selected_;
}

bool InstallerSection::isTreeSelected() const {
    for (const InstallerSection* section = this; section != nullptr;
         section = section->parent_.get()) {
        if (!section->selected_) {
            return false;
        }
    }
    return true;
}

const std::string& InstallerSection::name() const {
    return name_;
}

InstallerSection* InstallerSection::parent() const {
    return parent_.get();
}

int InstallerSection::numParents() const {
    int count = 0;
    for (const InstallerSection* section = parent_.get(); section != nullptr;
         section = section->parent_.get()) {
        ++count;
    }
    return count;
}

void InstallerSection::selectClick() {
    // A disabled box ignores clicks, as it does the user's.
    if (!enabled_) {
        return;
    }
    setSelected(!selected_);
    if (listener_) {
        listener_(name_);
    }
}

void InstallerSection::setSelected(bool selected) {
    selected_ = selected;
    if (selectbox_) {
        // The program's own change tells nobody.
        const QSignalBlocker quiet(selectbox_.get());
        selectbox_->setChecked(selected);
    }
}

std::string InstallerSection::levelText() const {
    std::string text = "Level " + std::to_string(numParents() + 1);
    if (parent_) {
        text += ", in " + parent_->name();
    }
    return text;
}

void InstallerSection::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (selectbox_) {
        selectbox_->setEnabled(enabled);
    }
}

bool InstallerSection::equals(const InstallerSection* other) const {
    return other != nullptr && other->name_ == name_;
}

void InstallerSection::setSelectionListener(std::function<void(const std::string&)> listener) {
    listener_ = std::move(listener);
}

void InstallerSection::setProgressBar(ProgressBar* bar) {
    progressbar_ = bar;
}

ProgressBar* InstallerSection::progressbar() {
    return progressbar_;
}

void InstallerSection::versiontrack(std::shared_ptr<QvFileIO> file) {
    versiontrack_ = std::move(file);
}

std::shared_ptr<QvFileIO> InstallerSection::versiontrack() {
    return versiontrack_;
}

void InstallerSection::partialFiles(std::shared_ptr<PartialFiles> files) {
    partialFiles_ = std::move(files);
}

std::shared_ptr<PartialFiles> InstallerSection::partialFiles() {
    return partialFiles_;
}

void InstallerSection::download(const std::string& address, const std::string& localFileName) {
    BarProgress progress(localFileName);
    try {
        installFile(address, localFileName, FILTER, progress, partialFiles_.get());
    } catch (const std::exception& failure) {
        logFailure(failure);
        errored_ = true;
    }
}

void InstallerSection::download(FileFetch& fetch, const std::string& localFileName) {
    BarProgress progress(localFileName);
    try {
        fetch.complete(FILTER, progress);
    } catch (const std::exception& failure) {
        logFailure(failure);
        errored_ = true;
    }
}

bool InstallerSection::upToDate() const {
    return sameIgnoringCase(currentver_, oldver_);
}

void InstallerSection::update() {
    const bool wanted = isTreeSelected();
    if (wanted && !upToDate()) {
        SectionUpdater(*this).run();
        modtextfile_->closeReader();
    } else if (!wanted && oldver_ != MAYBE2) {
        // Left out this time, but installed: it stays on record.
        writeRecord(oldver_);
    }
    appendStatus("Done with section: " + name_ + "\n");
    if (hasinstallnote_) {
        note_ += "\n\n";
        KorvaneInstaller::installnotes().append(note_);
    }
}

void InstallerSection::writeRecord(const std::string& version) const {
    if (!versiontrack_) {
        return;
    }
    versiontrack_->writeToFile("NAME\n" + name_ + "\nVERSION\n" + version);
    if (versiontrack_->lastWriteFailed()) {
        logFailure("Version record", "the version " + version + " of " + name_ +
                                         " could not be written to " + versiontrack_->filename());
    }
}
