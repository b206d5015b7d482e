#include "gui/SelectPage.h"

#include <QFile>
#include <QGridLayout>
#include <QLayoutItem>
#include <algorithm>
#include <functional>
#include <iterator>

#include "app/KorvaneInstaller.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/OptionPage.h"
#include "sections/SectionList.h"
#include "support/ErrorLog.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"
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

    const std::string instdir = GUI()->getPage<DirPage>()->instdir();
    const OptionPage& options = *GUI()->getPage<OptionPage>();
    const bool installedonly = options.installedonly();
    const bool autoSelect = options.autoSelect();
    GUI()->runPageWork([this, instdir, autoSelect, installedonly]() -> std::function<void()> {
        InstallerSection::List found = loadSections(instdir, autoSelect, installedonly);
        return [this, found = std::move(found)] {
            sections_ = found;
            showRows();
            GUI()->enableNext(true);
        };
    });
}

InstallerSection::List SelectPage::loadSections(const std::string& instdir, bool autoSelect,
                                                bool installedonly) {
    const std::string separator(pathSeparator);
    const std::string listFile = instdir + "Installer" + separator + "filenames.txt";
    KorvaneInstaller::download(KorvaneInstaller::homeURL() + "filenames.txt", listFile);
    SectionList list(listFile);

    const std::string record = instdir + "temp" + separator + "installedversions.txt";
    // The old record lets go of the file first: Windows deletes no file that is still open.
    InstallerSection::versiontrack(nullptr);
    QFile::remove(QString::fromStdString(record));
    InstallerSection::versiontrack(std::make_shared<QvFileIO>(record, false));

    InstallerSection::List sections;
    while (const std::optional<SectionList::Entry> entry = list.next(sections.size())) {
        addSectionFile(sections, *entry, instdir, autoSelect, installedonly);
    }
    return sections;
}

void SelectPage::showRows() {
    auto* rows = static_cast<QGridLayout*>(sectionspanel_->layout());
    int row = 0;
    for (const auto& section : sections_) {
        rows->addWidget(section->getPanel().release(), row++, 0);
        section->setSelectionListener([this](const std::string& name) { actionPerformed(name); });
    }
}

void SelectPage::addSectionFile(InstallerSection::List& sections, const SectionList::Entry& entry,
                                const std::string& instdir, bool autoSelect, bool installedonly) {
    const std::string& name = entry.name;
    const std::string local = instdir + "Installer" + std::string(pathSeparator) + name;
    KorvaneInstaller::download(entry.url, local);
    const auto root =
        std::make_shared<InstallerSection>(instdir, name, std::make_shared<QvFileIO>(local));
    const InstallerSection::List found = root->getSections(autoSelect, installedonly);
    // An empty copy, after a failed download for instance, must not cost the other files.
    if (found.empty()) {
        logFailure("Section file",
                   name + " (from \"" + entry.url + "\") holds no section; it is left out");
        return;
    }
    sections.insert(sections.end(), found.begin(), found.end());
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
