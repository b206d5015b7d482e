#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Section.h"
#include "gui/OwnedWidget.h"

class ElidedCheckBox;
class LabelledProgressBar;
class QPushButton;
class QvFileIO;
class QWidget;
class RunContext;

/// One installable section as the wizard shows it: the engine's section, with the check box
/// and the "What's this?" button of its row on the selection page. The parsing, the choice and
/// the installation are the engine section's; this class lays out the row and hands the
/// player's clicks on.
///
/// The section's bar and version record are those of the current run (`run`), which the frame
/// sets; everything but `isTreeSelected` runs on the GUI thread.
class InstallerSection : public std::enable_shared_from_this<InstallerSection> {
  public:
    using List = std::vector<std::shared_ptr<InstallerSection>>;

    /// Block counter limit of the section's transfers: progress is shown every FILTER + 1 blocks.
    static constexpr int FILTER = Section::FILTER;
    static constexpr const char* MAYBE = Section::MAYBE;
    static constexpr const char* MAYBE2 = Section::MAYBE2;

    /// The row of an engine section; `parent` is the row of its parent section.
    explicit InstallerSection(std::shared_ptr<Section> section,
                              std::shared_ptr<InstallerSection> parent = nullptr);
    /// Reads the section's header from the reader's position (see Section).
    InstallerSection(std::string mainpath, std::string filename,
                     std::shared_ptr<QvFileIO> modtextfile);
    /// The same over a new reader of the section file in the install directory's working folder.
    InstallerSection(const std::string& mainpath, const std::string& filename);
    /// The same as the first, as a sub-section of `parent`.
    InstallerSection(std::string mainpath, std::string filename,
                     std::shared_ptr<QvFileIO> modtextfile,
                     const std::shared_ptr<InstallerSection>& parent);
    virtual ~InstallerSection();
    InstallerSection(const InstallerSection&) = delete;
    InstallerSection& operator=(const InstallerSection&) = delete;

    /// Rows for the engine's `sections`, in their order, each linked to its parent's row.
    static List rowsOf(const Section::List& sections);

    /// "GETHELP" shows the section's description in a dialog; other commands are ignored.
    virtual void actionPerformed(const std::string& command);
    /// A new row: one 15-pixel strut per ancestor, the check box, glue, what installing it comes
    /// to, the help button.
    virtual std::unique_ptr<QWidget> getPanel();
    /// This section, then every section after it in its file, in file order, chosen as the
    /// options and the installed versions say; the records of up-to-date sections go to
    /// `versiontrack`. Empty when there is no section.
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
    /// Applies the section in the current run when it is wanted and out of date.
    virtual void update();
    /// True for another section with exactly the same name.
    virtual bool equals(const InstallerSection* other) const;

    /// Copies the file at `address` into `localFileName` in the current run, whole or not at
    /// all. A failure is described in the error log and marks the section as failed. Whether
    /// the file was installed.
    bool download(const std::string& address, const std::string& localFileName);
    /// Rewinds the shared reader to just after this section's name line.
    void returnToStart();

    const std::shared_ptr<Section>& section() const { return section_; }
    bool exists() const { return section_->exists(); }
    std::string desc() const { return section_->desc(); }
    bool noauto() const { return section_->noauto(); }
    const std::string& currentver() const { return section_->currentver(); }
    const std::string& oldver() const { return section_->oldver(); }
    bool upToDate() const { return section_->upToDate(); }
    /// Whether the user may change the check box.
    bool isEnabled() const { return section_->isEnabled(); }
    bool errored() const { return section_->errored(); }

    /// The one function told, with the section's name, when the user changes the check box, by
    /// whatever means: a click, Space, a screen reader's Toggle or Press.
    void setSelectionListener(std::function<void(const std::string&)> listener);
    /// What installing the section comes to ("new, 3.40 MB"), shown in its row from the next
    /// `getPanel` on; empty for nothing.
    void setPlanText(std::string text);

    /// The bar on which the wizard shows a section's transfers and archive entries; null for
    /// none.
    static void setProgressBar(LabelledProgressBar* bar);
    static LabelledProgressBar* progressbar();
    /// The current run's version record: where version records go.
    static void versiontrack(std::shared_ptr<QvFileIO> file);
    static std::shared_ptr<QvFileIO> versiontrack();
    /// The run that the sections belong to; null for none.
    static void run(RunContext* run);
    static RunContext* run();

  private:
    void ensureControls();
    /// The row's place in the tree, as a screen reader tells it: "Level 2, in Game".
    std::string levelText() const;

    static LabelledProgressBar* progressbar_;
    static RunContext* run_;

    std::shared_ptr<Section> section_;
    std::shared_ptr<InstallerSection> parent_;
    std::function<void(const std::string&)> listener_;
    std::string planText_;
    OwnedWidget<ElidedCheckBox> selectbox_;
    OwnedWidget<QPushButton> help_;
};
