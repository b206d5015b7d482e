#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sections/OwnedWidget.h"

class FileFetch;
class PartialFiles;
class ProgressBar;
class QvFileIO;
class ElidedCheckBox;
class QPushButton;
class QWidget;

/// One installable section of a section file: its header, its place in the section tree, its
/// check box and help button, and the reading of its lines.
///
/// Every section read from one file shares that file's reader, so parsing one section moves
/// the reading position of all of them. Sections live in shared pointers: a section lists
/// itself first among the sections it finds, and a sub-section holds on to its parent.
/// Everything but `isTreeSelected` and `download` runs on the GUI thread.
class InstallerSection : public std::enable_shared_from_this<InstallerSection> {
  public:
    using List = std::vector<std::shared_ptr<InstallerSection>>;

    /// Block counter limit of the section's transfers: progress is shown every FILTER + 1 blocks.
    static constexpr int FILTER = 128;
    /// No version line found for the section.
    static constexpr const char* MAYBE = "MAYBE";
    /// No version record names the section: it is not installed.
    static constexpr const char* MAYBE2 = "MAYBE2";

    /// Reads the section's header from the reader's position: an optional "NAME" line, the
    /// name, an optional "NOAUTO" line and an optional description block. When the file ends
    /// before the name or right after it, there is no section: `exists` is false.
    InstallerSection(std::string mainpath, std::string filename,
                     std::shared_ptr<QvFileIO> modtextfile);
    /// The same over a new reader of the section file in the install directory's working folder.
    InstallerSection(const std::string& mainpath, const std::string& filename);
    /// The same as the first, as a sub-section of `parent`.
    InstallerSection(std::string mainpath, std::string filename,
                     std::shared_ptr<QvFileIO> modtextfile,
                     std::shared_ptr<InstallerSection> parent);
    virtual ~InstallerSection();
    InstallerSection(const InstallerSection&) = delete;
    InstallerSection& operator=(const InstallerSection&) = delete;

    /// "GETHELP" shows the section's description in a dialog; other commands are ignored.
    virtual void actionPerformed(const std::string& command);
    /// A new row: one 15-pixel strut per ancestor, the check box, glue, the help button.
    virtual std::unique_ptr<QWidget> getPanel();
    /// This section, then every section after it in its file, in file order, with their check
    /// boxes set from the options and the installed versions. Up-to-date sections have their
    /// version record written to `versiontrack`. Empty when there is no section.
    virtual List getSections(bool autoSelect, bool installedonly);
    virtual bool isSelected() const;
    /// Checked, and the parent, if any, tree-selected.
    virtual bool isTreeSelected() const;
    virtual const std::string& name() const;
    virtual InstallerSection* parent() const;
    virtual int numParents() const;
    /// Clicks the check box as the user would: toggles it if it is enabled, and tells the
    /// selection listener.
    virtual void selectClick();
    /// Checks or unchecks the box, enabled or not, without telling anybody.
    virtual void setSelected(bool selected);
    /// Consumes lines up to and including this section's "END".
    virtual void skip();
    /// Applies the section to the install directory when it is wanted and out of date: reads
    /// its lines again and carries them out, reporting every step in the status console and
    /// recording the installed version. Runs on the installation's worker thread.
    virtual void update();
    /// True for another section with exactly the same name.
    virtual bool equals(const InstallerSection* other) const;

    /// Copies the file at `address` into `localFileName`, whole or not at all, showing the
    /// progress on the wizard's bar and the result in the status console. A failure is
    /// described in the error log and marks the section as failed; the old file then stays.
    void download(const std::string& address, const std::string& localFileName);
    /// Rewinds the shared reader to just after this section's name line.
    void returnToStart();

    /// Whether the header found a section at all.
    bool exists() const { return exists_; }
    /// The description, read again from the section file: it takes no memory meanwhile.
    std::string desc() const;
    bool noauto() const { return noauto_; }
    const std::string& currentver() const { return currentver_; }
    const std::string& oldver() const { return oldver_; }
    /// Whether the installed version is the section's own, letter case aside.
    bool upToDate() const;
    /// Whether the user may change the check box.
    bool isEnabled() const { return enabled_; }
    /// Whether something of this section failed during the installation.
    bool errored() const { return errored_; }

    /// The one function told, with the section's name, when the user changes the check box, by
    /// whatever means: a click, Space, a screen reader's Toggle or Press.
    void setSelectionListener(std::function<void(const std::string&)> listener);

    /// Sets the bar that the section's downloads and archive extraction drive; null for none.
    static void setProgressBar(ProgressBar* bar);
    static ProgressBar* progressbar();
    /// Sets the file that receives the version records; null for none.
    static void versiontrack(std::shared_ptr<QvFileIO> file);
    static std::shared_ptr<QvFileIO> versiontrack();
    /// Sets the record of the run's temporary files, through which broken downloads are taken
    /// up again; null for none.
    static void partialFiles(std::shared_ptr<PartialFiles> files);
    static std::shared_ptr<PartialFiles> partialFiles();

  private:
    // Carries out the section's lines; it shares the section's reader and its notes.
    friend class SectionUpdater;
    struct Walk;

    void parseHeader();
    /// `nested`: the scan that found this section goes on after it.
    List listSections(bool autoSelect, bool installedonly, int depth, Walk& walk, bool nested);
    void skipAt(int depth, Walk* walk);
    /// Constructs the sub-section that starts at the reader's position, or none when it
    /// would nest deeper than the program follows.
    std::shared_ptr<InstallerSection> readSubSection(int depth, Walk* walk);
    /// Sets `currentver` from the first "VERSION" line after the name outside sub-sections.
    void scanVersion(int depth, Walk& walk);
    void lookUpInstalledVersion();
    void setEnabled(bool enabled);
    void ensureControls();
    /// The row's place in the tree, as a screen reader tells it: "Level 2, in Game".
    std::string levelText() const;

    void writeRecord(const std::string& version) const;
    /// Completes a fetch already under way as `download` does a new one.
    void download(FileFetch& fetch, const std::string& localFileName);

    static ProgressBar* progressbar_;
    static std::shared_ptr<QvFileIO> versiontrack_;
    static std::shared_ptr<PartialFiles> partialFiles_;

    std::shared_ptr<QvFileIO> modtextfile_;
    std::string mainpath_;
    std::string name_;
    std::string filename_;
    // Reading positions in the section file: just after the name line, and at the first line
    // of the description (none without one).
    std::int64_t start_ = 0;
    std::int64_t descStart_ = -1;
    std::string currentver_ = MAYBE;
    std::string oldver_ = MAYBE2;
    std::shared_ptr<InstallerSection> parent_;
    std::string note_;
    bool hasinstallnote_ = false;
    bool exists_ = false;
    bool errored_ = false;
    bool noauto_ = false;

    // The check box's state lives here, so that the installation's worker can read it and
    // sections can be parsed without any widget; the box shows it once a row is built.
    std::atomic<bool> selected_{false};
    bool enabled_ = true;
    std::function<void(const std::string&)> listener_;
    OwnedWidget<ElidedCheckBox> selectbox_;
    OwnedWidget<QPushButton> help_;
};
