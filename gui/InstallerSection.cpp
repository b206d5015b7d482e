/*
 * Presents engine Section objects as rows of the wizard's section list, each with a check box and
 * a "What's this?" button that are made on first need and placed in a panel by getPanel. Selection
 * passes between the box and the Section in both directions: the box's toggled signal writes the
 * user's changes into the Section, while setSelected writes the program's own changes into the box
 * with its signals blocked. A listener set through setSelectionListener receives the row's name
 * after each user change, whether from the box or from selectClick. The run and the progress bar
 * are static, so one setting serves every row, and without a run the update, download and
 * version-file calls do nothing or answer false or none.
 */
#include "gui/InstallerSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>
#include <map>
#include <utility>

#include "engine/InstallLayout.h"
#include "engine/RunContext.h"
#include "engine/SectionReader.h"
#include "gui/DialogFocus.h"
#include "gui/ElidedCheckBox.h"
#include "gui/HelpDialog.h"
#include "gui/LabelledProgressBar.h"
#include "support/QvFileIO.h"

namespace {

// Indent added once per ancestor, so a row with two parents starts 30 pixels in.
constexpr int strutPixels = 15;

// The new Section reads `filename` through a SectionReader over `file`; a non-null `parent`
// becomes its parent.
std::shared_ptr<Section> readSection(std::string mainpath, std::string filename,
                                     std::shared_ptr<QvFileIO> file,
                                     std::shared_ptr<Section> parent = nullptr) {
    auto reader = std::make_shared<SectionReader>(std::move(file), std::move(filename));
    return std::make_shared<Section>(std::move(mainpath), std::move(reader), std::move(parent));
}

}  // namespace

LabelledProgressBar* InstallerSection::progressbar_ = nullptr;
RunContext* InstallerSection::run_ = nullptr;

InstallerSection::InstallerSection(std::shared_ptr<Section> section,
                                   std::shared_ptr<InstallerSection> parent)
    : section_(std::move(section)), parent_(std::move(parent)) {}

InstallerSection::InstallerSection(std::string mainpath, std::string filename,
                                   std::shared_ptr<QvFileIO> modtextfile)
    : InstallerSection(
          readSection(std::move(mainpath), std::move(filename), std::move(modtextfile))) {}

// The file is opened at the place InstallLayout gives for `filename` in the working area of
// `mainpath`.
InstallerSection::InstallerSection(const std::string& mainpath, const std::string& filename)
    : InstallerSection(mainpath, filename,
                       std::make_shared<QvFileIO>(InstallLayout(mainpath).inWorking(filename))) {}

// The parent row's Section becomes the new Section's parent, so the row and its Section agree on
// the tree; a null parent gives a top-level section.
InstallerSection::InstallerSection(std::string mainpath, std::string filename,
                                   std::shared_ptr<QvFileIO> modtextfile,
                                   const std::shared_ptr<InstallerSection>& parent)
    : InstallerSection(readSection(std::move(mainpath), std::move(filename), std::move(modtextfile),
                                   parent ? parent->section_ : nullptr),
                       parent) {}

InstallerSection::~InstallerSection() = default;

// Rows are found by their Section's address, so a row gets a parent row only if its parent
// appeared earlier in `sections`. For [A, B under A] B's row points to A's row; for [B under A]
// alone it has none.
InstallerSection::List InstallerSection::rowsOf(const Section::List& sections) {
    // A parent comes before its sub-sections.
    std::map<const Section*, std::shared_ptr<InstallerSection>> rows;
    List list;
    for (const auto& section : sections) {
        const auto parent = rows.find(section->parent());
        auto row = std::make_shared<InstallerSection>(
            section, parent != rows.end() ? parent->second : nullptr);
        rows[section.get()] = row;
        list.push_back(std::move(row));
    }
    return list;
}

// Without a run, the dialog's title comes from a default EngineConfig. The dialog is modal, and
// focus goes back to the help button once it closes.
void InstallerSection::actionPerformed(const std::string& command) {
    if (command != "GETHELP") {
        return;
    }
    const std::string title = run_ != nullptr ? run_->config().name : EngineConfig().name;
    HelpDialog dialog(QString::fromStdString(title),
                      QString::fromStdString("Description of " + name() + ":\n" + desc()));
    dialog.exec();
    returnFocusTo(help_.get());
}

// Each call makes a fresh panel around the same box and help button.
std::unique_ptr<QWidget> InstallerSection::getPanel() {
    ensureControls();
    auto panel = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(panel.get());  // owned by the panel
    row->setContentsMargins(0, 0, 0, 0);
    // One strut per parent level, matching the level that levelText reports.
    for (int level = numParents(); level > 0; --level) {
        row->addSpacing(strutPixels);
    }
    row->addWidget(selectbox_.get());
    row->addStretch(1);
    // The plan label appears only when plan text has been set, and as plain text so that markup in
    // it is shown literally.
    if (!planText_.empty()) {
        auto* plan = new QLabel(QString::fromStdString(planText_));  // owned by the panel
        plan->setObjectName(QStringLiteral("plan"));
        plan->setTextFormat(Qt::PlainText);
        row->addWidget(plan);
    }
    row->addWidget(help_.get());
    // A screen reader tells it with the box, whose description it is part of.
    std::string description = levelText();
    if (!planText_.empty()) {
        description += "; " + planText_;
    }
    selectbox_->setAccessibleDescription(QString::fromStdString(description));
    return panel;
}

// Each control is made at most once, so later panels and calls reuse the same box and button.
void InstallerSection::ensureControls() {
    if (!selectbox_) {
        ElidedCheckBox* box = selectbox_.emplace(QString::fromStdString(name()));
        box->setChecked(section_->isSelected());
        box->setEnabled(section_->isEnabled());
        // Every change of the box but the program's own (setSelected blocks the signal) is the
        // user's: a click and Space, but also a screen reader's Toggle, which emits no click.
        QObject::connect(box, &QCheckBox::toggled, [this](bool on) {
            section_->setSelected(on);
            if (listener_) {
                listener_(name());
            }
        });
    }
    if (!help_) {
        QPushButton* button = help_.emplace(QStringLiteral("What's this?"));
        button->setAccessibleName(QString::fromStdString("What's this? " + name()));
        button->setAutoDefault(true);
        QObject::connect(button, &QPushButton::clicked, [this] { actionPerformed("GETHELP"); });
    }
}

// Without a run, `records` is null and the Section searches with no version file.
InstallerSection::List InstallerSection::getSections(bool autoSelect, bool installedonly) {
    const std::shared_ptr<QvFileIO> records = versiontrack();
    const Section::List found = section_->getSections(autoSelect, installedonly, records.get());
    List rows = rowsOf(found);
    // This row stands for the first section found, with the parent it was given.
    if (!rows.empty()) {
        // shared_from_this needs this row to be owned by a shared_ptr already; rows below that
        // pointed to a row with this row's Section are moved onto this row, so the tree stays
        // joined.
        rows.front() = shared_from_this();
        for (auto& row : rows) {
            if (row->parent_ && row->parent_->section_ == section_) {
                row->parent_ = rows.front();
            }
        }
    }
    return rows;
}

bool InstallerSection::isSelected() const {
    return section_->isSelected();
}

bool InstallerSection::isTreeSelected() const {
    return section_->isTreeSelected();
}

const std::string& InstallerSection::name() const {
    return section_->name();
}

InstallerSection* InstallerSection::parent() const {
    return parent_.get();
}

int InstallerSection::numParents() const {
    return section_->numParents();
}

// Flips the selection the same way a click on the box would, then calls the listener by hand,
// because setSelected blocks the box's signal.
void InstallerSection::selectClick() {
    // A disabled box ignores clicks, as it does the user's.
    if (!isEnabled()) {
        return;
    }
    setSelected(!isSelected());
    if (listener_) {
        listener_(name());
    }
}

void InstallerSection::setSelected(bool selected) {
    section_->setSelected(selected);
    if (selectbox_) {
        // The program's own change tells nobody.
        const QSignalBlocker quiet(selectbox_.get());
        selectbox_->setChecked(selected);
    }
}

void InstallerSection::skip() {
    section_->skip();
}

void InstallerSection::update() {
    if (run_ != nullptr) {
        section_->update(*run_);
    }
}

// Rows are equal when their names are equal, even if their Sections differ; null is never equal.
bool InstallerSection::equals(const InstallerSection* other) const {
    return other != nullptr && other->name() == name();
}

bool InstallerSection::download(const std::string& address, const std::string& localFileName) {
    return run_ != nullptr && section_->download(*run_, address, localFileName);
}

void InstallerSection::returnToStart() {
    section_->returnToStart();
}

// A section with one parent named "Tools" gets "Level 2, in Tools"; a section with no parent gets
// just "Level 1".
std::string InstallerSection::levelText() const {
    std::string text = "Level " + std::to_string(numParents() + 1);
    if (const Section* parent = section_->parent()) {
        text += ", in " + parent->name();
    }
    return text;
}

void InstallerSection::setSelectionListener(std::function<void(const std::string&)> listener) {
    listener_ = std::move(listener);
}

void InstallerSection::setPlanText(std::string text) {
    planText_ = std::move(text);
}

// The bar is static, so every row shares the one that was set last.
void InstallerSection::setProgressBar(LabelledProgressBar* bar) {
    progressbar_ = bar;
}

LabelledProgressBar* InstallerSection::progressbar() {
    return progressbar_;
}

// The version file is kept by the run, so without a run the file given here is dropped.
void InstallerSection::versiontrack(std::shared_ptr<QvFileIO> file) {
    if (run_ != nullptr) {
        run_->versions(std::move(file));
    }
}

std::shared_ptr<QvFileIO> InstallerSection::versiontrack() {
    return run_ != nullptr ? run_->versions() : nullptr;
}

void InstallerSection::run(RunContext* run) {
    run_ = run;
}

RunContext* InstallerSection::run() {
    return run_;
}
