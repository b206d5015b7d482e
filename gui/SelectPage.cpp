#include "gui/SelectPage.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <algorithm>
#include <functional>
#include <iterator>

#include "engine/RunContext.h"
#include "engine/SectionList.h"
#include "gui/InstallerGUI.h"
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
    return panel;
}

void SelectPage::activatePage() {
    removeRows();
    sections_ = InstallerSection::List();
    GUI()->enablePrev(true);
    GUI()->enableNext(false);
    GUI()->enableExit(true);

    RunContext& run = GUI()->run();
    GUI()->runPageWork([this, &run]() -> std::function<void()> {
        run.loadSections();
        return [this, &run] {
            sections_ = InstallerSection::rowsOf(run.sections());
            showRows();
            GUI()->enableNext(true);
        };
    });
}

void SelectPage::showRows() {
    auto* rows = static_cast<QGridLayout*>(sectionspanel_->layout());
    int row = 0;
    for (const auto& section : sections_) {
        rows->addWidget(section->getPanel().release(), row++, 0);
        section->setSelectionListener([this](const std::string& name) { actionPerformed(name); });
    }
}

void SelectPage::removeRows() {
    QLayout* rows = sectionspanel_->layout();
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
    if (match != sections_.rend()) {
        fixTree(**match);
    }
}

void SelectPage::fixTree(InstallerSection& section) {
    std::vector<const InstallerSection*> path;
    fixTree(section, path);
}

void SelectPage::fixTree(InstallerSection& section, std::vector<const InstallerSection*>& path) {
    if (section.parent() != nullptr && !section.parent()->isTreeSelected()) {
        section.setSelected(false);
    }
    path.push_back(&section);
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
    path.pop_back();
}

const InstallerSection::List& SelectPage::getSections() const {
    return sections_;
}

std::string SelectPage::getFileName(const std::string& url) {
    return SectionList::fileName(url);
}
