#include "sections/InstallerSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <array>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/KorvaneInstaller.h"
#include "app/ProgressBar.h"
#include "sections/SafePath.h"
#include "sections/StatusLog.h"
#include "support/Download.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"
#include "support/HttpStream.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"
#include "support/StandardOutput.h"
#include "support/ZipReader.h"

namespace {

// Bounds for section files that hold anything at all: real ones nest a few levels, list a
// few dozen sections and describe each in a few lines.
constexpr int maxDepth = 64;
constexpr int maxSectionsPerFile = 1000;
constexpr std::size_t maxDescBytes = std::size_t{1} << 20;
constexpr int strutPixels = 15;
// Archive entries are read in blocks of this size; progress is counted in them.
constexpr std::size_t entryBlockBytes = 2048;
// Nobody sees the extracted files' buffering: sized for speed.
constexpr std::size_t extractBufferBytes = std::size_t{1} << 20;

const char* const importantNote =
    "IMPORTANT NOTE: There was an error while installing this section. You may need to run the "
    "Installer again in order to ensure that this section works correctly.\n";

/// A path in a section file or an archive that would lead outside the install directory.
class UnsafePathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void appendStatus(const std::string& line) {
    KorvaneInstaller::status().append(line);
}

std::int64_t fileLength(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error);
}

// One level; a folder that exists already, or cannot be made, is passed over.
void makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(nativePath(path), error);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The next line, or the empty text at the end of the file, where no keyword can match.
std::string nextLine(QvFileIO& reader) {
    return reader.readFromFile().value_or(std::string());
}

void refreshFrame() {
    if (WizardFrame* frame = KorvaneInstaller::GUI()) {
        frame->refresh();
    }
}

/// The wizard's bar as a section drives it through one transfer or one archive entry.
class SectionBar {
  public:
    SectionBar() : bar_(InstallerSection::progressbar()) {}

    void start() const {
        if (bar_ != nullptr) {
            bar_->setIndeterminate(false);
            bar_->setMinimum(0);
            bar_->setMaximum(100);
            bar_->setValue(0);
        }
    }

    void show(int percent, const std::string& text) const {
        if (bar_ != nullptr) {
            bar_->setValue(percent);
            bar_->setText(text);
        }
        refreshFrame();
    }

    /// Back to "Working..." until the next transfer or entry starts.
    void done() const {
        if (bar_ != nullptr) {
            bar_->setValue(0);
            bar_->setIndeterminate(true);
            bar_->setText("Working...");
        }
        refreshFrame();
    }

  private:
    ProgressBar* bar_;
};

/// Shows a section's download on the wizard's bar and its result in the status console.
class BarProgress : public DownloadProgress {
  public:
    explicit BarProgress(std::string localFileName) : file_(std::move(localFileName)) {}

    void started() override { bar_.start(); }

    void advanced(std::int64_t total, int percent) override {
        bar_.show(percent, "Downloading: " + file_ + " " + std::to_string(percent) + "% of " +
                               std::to_string(total / 1024) + " KB Done.");
    }

    void finished(std::int64_t total) override {
        KorvaneInstaller::status().append("Downloaded: " + file_ + "\t\t" + kilobytesText(total) +
                                          " KB\n");
        bar_.done();
    }

  private:
    SectionBar bar_;
    std::string file_;
};

}  // namespace

/// What one listing of a file's sections has used up and run into.
struct InstallerSection::Walk {
    int sectionsLeft = maxSectionsPerFile;
    bool tooDeep = false;
    bool tooMany = false;
};

ProgressBar* InstallerSection::progressbar_ = nullptr;
std::shared_ptr<QvFileIO> InstallerSection::versiontrack_;
std::unique_ptr<StatusLog> InstallerSection::statuslog_;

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
    // The line after the name is tested for "NOAUTO" and "DESC": a file that ends before it
    // holds no section.
    std::optional<std::string> line = reader.readFromFile();
    if (!name || !line) {
        return;
    }
    exists_ = true;
    name_ = std::move(*name);
    if (*line == "NOAUTO") {
        noauto_ = true;
        line = reader.readFromFile();
    }
    if (line == "DESC") {
        bool cut = false;
        while (std::optional<std::string> text = reader.readFromFile()) {
            if (*text == "ENDDESC") {
                break;
            }
            if (desc_.size() + text->size() < maxDescBytes) {
                desc_.append(*text).append("\n");
            } else {
                cut = true;
            }
        }
        if (cut) {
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
    if (walk.tooDeep) {
        logFailure("Section file", filename_ + ": sections nest deeper than " +
                                       std::to_string(maxDepth) +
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
    currentver_ = MAYBE;
    oldver_ = MAYBE2;
    scanVersion(depth, &walk);
    lookUpInstalledVersion();

    if (sameIgnoringCase(currentver_, oldver_) || (installedonly && oldver_ == MAYBE2)) {
        setEnabled(false);
        if (oldver_ == MAYBE2) {
            setSelected(false);
        } else {
            // The installed version is carried over, in its own spelling.
            if (versiontrack_) {
                versiontrack_->writeToFile("NAME\n" + name_ + "\nVERSION\n" + oldver_);
            }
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

void InstallerSection::scanVersion(int depth, Walk* walk) {
    QvFileIO& reader = *modtextfile_;
    while (currentver_ == MAYBE && reader.hasNext()) {
        const std::string line = nextLine(reader);
        if (line == "NAME") {
            // Nothing inside a sub-section counts.
            if (std::shared_ptr<InstallerSection> sub = readSubSection(depth, walk)) {
                sub->skipAt(depth + 1, walk);
            }
        } else if (line == "VERSION") {
            // A "VERSION" line that ends the file names no version.
            if (std::optional<std::string> version = reader.readFromFile()) {
                currentver_ = std::move(*version);
            }
        }
    }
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
        oldver_ = nextLine(installed);
    }
}

std::shared_ptr<InstallerSection> InstallerSection::readSubSection(int depth, Walk* walk) {
    // Each level of nesting is a level of recursion: a file cannot be let to nest without end.
    if (depth + 1 > maxDepth) {
        if (walk != nullptr) {
            walk->tooDeep = true;
        }
        return nullptr;
    }
    return std::make_shared<InstallerSection>(mainpath_, filename_, modtextfile_);
}

void InstallerSection::returnToStart() {
    QvFileIO& reader = *modtextfile_;
    reader.returnToStart();
    while (reader.hasNext()) {
        if (nextLine(reader) == "NAME" && reader.readFromFile() == name_) {
            return;
        }
    }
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
    // Plain text: a description is shown as the server wrote it, never as markup.
    QMessageBox dialog(QMessageBox::Information, QString::fromStdString(KorvaneInstaller::name()),
                       QString::fromStdString("Description of " + name_ + ":\n" + desc_),
                       QMessageBox::Ok);
    dialog.setTextFormat(Qt::PlainText);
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
        QCheckBox* box = selectbox_.emplace(QString::fromStdString(name_));
        box->setChecked(selected_);
        box->setEnabled(enabled_);
        QObject::connect(box, &QCheckBox::toggled, [this](bool on) { selected_ = on; });
        // Only a click reaches the listener: changes the program makes reach nobody.
        QObject::connect(box, &QCheckBox::clicked, [this] {
            if (listener_) {
                listener_(name_);
            }
        });
    }
    if (!help_) {
        QPushButton* button = help_.emplace(QStringLiteral("What's this?"));
        QObject::connect(button, &QPushButton::clicked, [this] { actionPerformed("GETHELP"); });
    }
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
        selectbox_->setChecked(selected);
    }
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

void InstallerSection::download(const std::string& address, const std::string& localFileName) {
    BarProgress progress(localFileName);
    try {
        downloadFile(address, localFileName, FILTER, progress);
    } catch (const std::exception& failure) {
        logFailure(failure);
        errored_ = true;
    }
}

void InstallerSection::update() {
    const bool wanted = isTreeSelected();
    if (wanted && !sameIgnoringCase(currentver_, oldver_)) {
        apply();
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

void InstallerSection::apply() {
    returnToStart();
    QvFileIO& reader = *modtextfile_;
    bool done = false;
    while (!done && reader.hasNext()) {
        refreshFrame();
        done = carryOut(nextLine(reader));
        saveStatusLog();
    }
}

bool InstallerSection::carryOut(const std::string& line) {
    QvFileIO& reader = *modtextfile_;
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
        if (std::shared_ptr<InstallerSection> sub = readSubSection(numParents(), nullptr)) {
            sub->skipAt(numParents() + 1, nullptr);
        }
    } else if (line == "END") {
        return true;
    } else if (line == "DESC") {
        desc_.clear();
        readBlock("ENDDESC", desc_, "description");
    } else if (line == "NOTE") {
        startNote();
        readBlock("ENDNOTE", note_, "note");
    } else if (line == "VERSION") {
        // The version is recorded where its line stands, and only when nothing failed before.
        if (errored_) {
            startNote();
            note_ += importantNote;
        } else {
            writeRecord(currentver_);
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
            std::error_code error;
            std::filesystem::rename(nativePath(*from), nativePath(*to), error);
        }
    } else {
        fileLine(line);
    }
    return false;
}

void InstallerSection::setFolder(const std::string& folder) {
    folderpath_ = confinedPath(folder);
    if (!folderpath_) {
        refuse("the folder " + folder + " lies outside the install directory");
        return;
    }
    if (!folderpath_->empty()) {
        makeFolder(mainpath_ + *folderpath_);
    }
}

std::optional<std::string> InstallerSection::localPath(const std::string& name) {
    if (!folderpath_) {
        refuse("the file " + name + " has no folder: no FOLDER line before it, or a refused one");
        return std::nullopt;
    }
    std::optional<std::string> path = confinedPath(*folderpath_ + name);
    if (!path) {
        refuse("the file " + name + " lies outside the install directory");
        return std::nullopt;
    }
    return mainpath_ + *path;
}

void InstallerSection::refuse(const std::string& reason) {
    errored_ = true;
    logFailure("Refused", "section " + name_ + ": " + reason);
}

void InstallerSection::readBlock(const char* endLine, std::string& into, const char* what) {
    bool cut = false;
    while (std::optional<std::string> text = modtextfile_->readFromFile()) {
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
        logFailure("Section file", filename_ + ": a " + what + " of " + name_ +
                                       " is longer than the program keeps; its end is left out");
    }
}

void InstallerSection::startNote() {
    if (!hasinstallnote_) {
        hasinstallnote_ = true;
        note_ = "Post-Installation Notes for " + name_ + "\n";
    }
}

void InstallerSection::writeRecord(const std::string& version) const {
    if (versiontrack_) {
        versiontrack_->writeToFile("NAME\n" + name_ + "\nVERSION\n" + version);
    }
}

void InstallerSection::fileLine(const std::string& file) {
    if (!url_) {
        refuse("the file " + file + " has no address: no URL line before it");
        return;
    }
    const std::optional<std::string> local = localPath(file);
    if (!local) {
        return;
    }
    const std::string address = *url_ + file;
    std::unique_ptr<HttpStream> stream;
    try {
        stream = std::make_unique<HttpStream>(address);
    } catch (const std::exception& failure) {
        errored_ = true;
        logFailure(failure);
    }
    const bool archive = file.size() >= 3 && sameIgnoringCase(file.substr(file.size() - 3), "ZIP");
    if (archive) {
        unpack(file, stream.get());
        return;
    }
    const std::int64_t length = stream ? stream->contentLength() : -1;
    // The size check's connection is not the one that fetches the file.
    stream.reset();
    appendStatus("Checking: " + file + "\n");
    appendStatus("Current File Size: " + std::to_string(fileLength(*local)) + "\n");
    appendStatus("New File Size: " + std::to_string(length) + "\n");
    if (isFile(*local) && fileLength(*local) == length) {
        appendStatus("The File " + file + " is up to date.\n");
    } else {
        appendStatus("The File " + file + " is out of date.\n");
        download(address, *local);
    }
}

void InstallerSection::unpack(const std::string& file, HttpStream* stream) {
    appendStatus("Checking: " + file + "\n");
    // Without a connection (already described) there is nothing to read.
    if (stream != nullptr) {
        try {
            ZipReader zip(*stream);
            while (const std::optional<ZipReader::Entry> entry = zip.next()) {
                unpackEntry(zip, *entry);
            }
            zip.finish();
        } catch (const std::exception& failure) {
            // The rest of the archive is left alone.
            errored_ = true;
            logFailure(failure);
        }
    }
    appendStatus("Finished  with Zip File: " + file + "\n");
}

void InstallerSection::unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) {
    appendStatus("Checking: " + entry.name + "\n");
    const std::optional<std::string> relative = confinedPath(*folderpath_ + entry.name);
    if (!relative) {
        throw UnsafePathError("section " + name_ + ": the archive entry " + entry.name +
                              " lies outside the install directory");
    }
    const std::string local = mainpath_ + *relative;
    if (entry.folder || entry.name.ends_with('/')) {
        makeFolder(local);
        return;
    }
    appendStatus("Current File Size: " + std::to_string(fileLength(local)) + "\n");
    appendStatus("New File Size: " + std::to_string(entry.size) + "\n");

    std::array<char, entryBlockBytes> block{};
    std::int64_t total = 0;
    int counter = 0;
    // Calls `show` after every FILTER + 1 blocks.
    auto count = [&](std::size_t bytes, const auto& show) {
        total += static_cast<std::int64_t>(bytes);
        if (counter == FILTER) {
            show(downloadPercent(total, entry.size));
            counter = 0;
        } else {
            ++counter;
        }
    };

    if (entry.size != -1 && isFile(local) && fileLength(local) == entry.size) {
        appendStatus("The File " + entry.name + " is up to date.\n");
        appendStatus("Getting the next entry in the Zip file. This may take a while.\n");
        const SectionBar bar;
        bar.start();
        while (const std::size_t bytes = zip.read(block.data(), block.size())) {
            count(bytes, [&](int percent) {
                bar.show(percent, "Getting next entry, " + std::to_string(percent) + "% Done.");
            });
        }
        appendStatus("Getting next entry, 100% Done.\n");
        bar.done();
        return;
    }

    appendStatus("The File " + entry.name + " is out of date.\n");
    appendStatus("Starting Download and Extraction of: " + local + "\n");
    const SectionBar bar;
    bar.start();
    const FileHandle out = openFile(local, "wb");
    if (!out) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + local);
    }
    std::setvbuf(out.get(), nullptr, _IOFBF, extractBufferBytes);
    while (const std::size_t bytes = zip.read(block.data(), block.size())) {
        if (std::fwrite(block.data(), 1, bytes, out.get()) != bytes) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + local);
        }
        count(bytes, [&](int percent) {
            bar.show(percent, "Downloading And Extracting: " + local + " " +
                                  std::to_string(percent) + "% (" + std::to_string(total / 1024) +
                                  " KB) done.");
        });
    }
    // Only a file that is complete on disk counts as extracted.
    if (std::fflush(out.get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + local);
    }
    appendStatus("Downloaded And Extracted: " + local + "\t\t" + kilobytesText(total) + " KB\n");
    bar.done();
}

void InstallerSection::saveStatusLog() const {
    const std::string path =
        mainpath_ + "Installer" + std::string(pathSeparator) + "installer_status.log.txt";
    if (!statuslog_ || statuslog_->path() != path) {
        statuslog_ = std::make_unique<StatusLog>(path);
    }
    try {
        statuslog_->save(KorvaneInstaller::status());
    } catch (const std::system_error& failure) {
        logFailure(failure);
    }
}
