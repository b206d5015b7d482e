/*
 * Shows the run's sections as rows, with the total of the ticked ones and a disk-space warning
 * beneath. Each activation clears the old rows and holds Next off while a background step loads
 * the sections, plans each against the release and measures free space in the install folder; the
 * closure it returns stores these on the page, fills the rows, shows the total and turns Next on.
 * Unticking a section unticks, by name, all that hang below it, and every tick refreshes the
 * total.
 */
#include "gui/SelectPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <algorithm>
#include <functional>
#include <iterator>

#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "engine/SectionList.h"
#include "gui/InstallerGUI.h"
#include "support/DiskBudget.h"
#include "support/ReleaseManifest.h"
#include "support/StandardOutput.h"

SelectPage::SelectPage() : InstallerPage("SelectPage") {
    build();
}

std::unique_ptr<QWidget> SelectPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    sectionspanel_ = new QWidget;
    sectionspanel_->setObjectName(QStringLiteral("sectionspanel"));
    auto* rows = new QGridLayout(sectionspanel_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The rows are packed at the top, each as tall as it needs.
    layout->addWidget(sectionspanel_, 0, 0, Qt::AlignTop);
    // Under the tree: what the ticked sections come to, and whether it fits.
    total_ = new QLabel;
    total_->setObjectName(QStringLiteral("total"));
    spaceWarning_ = new QLabel;
    spaceWarning_->setObjectName(QStringLiteral("spacewarning"));
    for (QLabel* line : {total_, spaceWarning_}) {
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        line->hide();
    }
    layout->addWidget(total_, 1, 0);
    layout->addWidget(spaceWarning_, 2, 0);
    // The empty fourth row takes the spare height, keeping the rows, total and warning at the top.
    layout->setRowStretch(3, 1);
    return panel;
}

void SelectPage::activatePage() {
    // Rows from an earlier activation are deleted before the lists behind them are cleared.
    removeRows();
    sections_ = InstallerSection::List();
    engineSections_.clear();
    plans_.clear();
    total_->hide();
    spaceWarning_->hide();
    GUI()->enablePrev(true);
    GUI()->enableNext(false);
    GUI()->enableExit(true);

    RunContext& run = GUI()->run();
    GUI()->runPageWork([this, &run]() -> std::function<void()> {
        const Section::List& sections = run.loadSections();
        const std::shared_ptr<const ReleaseManifest> release = run.release();
        std::vector<SectionPlan> plans;
        plans.reserve(sections.size());
        for (const auto& section : sections) {
            plans.push_back(planSection(*section, release.get()));
        }
        std::optional<std::int64_t> freeBytes = freeSpace(run.layout().instdir());
        // mutable lets the closure move the plans it holds into plans_ when it runs.
        return [this, &run, plans = std::move(plans), freeBytes]() mutable {
            engineSections_ = run.sections();
            plans_ = std::move(plans);
            freeBytes_ = freeBytes;
            sections_ = InstallerSection::rowsOf(engineSections_);
            // Rows and plans are paired by index, up to the shorter list.
            for (std::size_t i = 0; i < sections_.size() && i < plans_.size(); ++i) {
                sections_[i]->setPlanText(planText(plans_[i]));
            }
            showRows();
            showTotal();
            // The tab order is rebuilt once the new rows are in.
            GUI()->orderTabs();
            GUI()->enableNext(true);
        };
    });
}

PlanTotal SelectPage::plannedTotal() const {
    return totalOf(engineSections_, plans_);
}

void SelectPage::showTotal() {
    const PlanTotal total = plannedTotal();
    total_->setText(QString::fromStdString(totalText(total, freeBytes_)));
    total_->show();
    const std::string warning = spaceWarning(total, freeBytes_, DiskBudget::defaultReserve);
    spaceWarning_->setText(QString::fromStdString(warning));
    spaceWarning_->setVisible(!warning.empty());
}

void SelectPage::showRows() {
    auto* rows = static_cast<QGridLayout*>(sectionspanel_->layout());
    int row = 0;
    for (const auto& section : sections_) {
        // release() hands the row's panel to the grid, which parents it to the sections panel;
        // removeRows deletes it later.
        rows->addWidget(section->getPanel().release(), row++, 0);
        section->setSelectionListener([this](const std::string& name) { actionPerformed(name); });
    }
}

void SelectPage::removeRows() {
    QLayout* rows = sectionspanel_->layout();
    // takeAt(0) returns null once the grid is empty.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();  // with the check box and the help button it shows
        delete item;
    }
}

void SelectPage::actionPerformed(const std::string& command) {
    printLine(command);
    // Names are the keys: of two sections with one name, the later one counts.
    const auto match = std::find_if(sections_.rbegin(), sections_.rend(),
                                    [&command](const auto& s) { return s->name() == command; });
    // An unknown name changes no check box, but the total is still refreshed.
    if (match != sections_.rend()) {
        fixTree(**match);
    }
    showTotal();
}

void SelectPage::fixTree(InstallerSection& section) {
    std::vector<const InstallerSection*> path;
    fixTree(section, path);
}

void SelectPage::fixTree(InstallerSection& section, std::vector<const InstallerSection*>& path) {
    // A section whose parent's isTreeSelected() is false cannot stay ticked.
    if (section.parent() != nullptr && !section.parent()->isTreeSelected()) {
        section.setSelected(false);
    }
    path.push_back(&section);
    // Only an unselected section unticks the sections whose parent has its name, and each of them
    // is fixed in turn: unticking A unticks its child B, then B's children.
    for (const auto& s : sections_) {
        if (s->parent() == nullptr || s->parent()->name() != section.name() ||
            section.isSelected()) {
            continue;
        }
        printLine(s->name());
        s->setSelected(false);
        // Children are found by name, so going into a section named like one on the path
        // would walk that path again without end. Its children are unchecked all the same, by
        // the fixing of the section on the path that has its name.
        const bool repeats = std::any_of(path.begin(), path.end(),
                                         [&s](const auto* on) { return on->name() == s->name(); });
        if (!repeats) {
            fixTree(*s, path);
        }
    }
    // Once a call returns, the path holds only the sections above it again.
    path.pop_back();
}

const InstallerSection::List& SelectPage::getSections() const {
    return sections_;
}

std::string SelectPage::getFileName(const std::string& url) {
    return SectionList::fileName(url);
}
