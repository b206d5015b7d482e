#include "gui/InstallPage.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/PlainWords.h"
#include "engine/RunContext.h"
#include "gui/AccessibleNames.h"
#include "gui/BackgroundTask.h"
#include "gui/InstallerGUI.h"
#include "gui/LogView.h"
#include "gui/SelectPage.h"

InstallPage::InstallPage() : InstallerPage("InstallPage") {
    build();
}

InstallPage::~InstallPage() {
    waitForRun();
}

std::unique_ptr<QWidget> InstallPage::createPage() {
    auto panel = std::make_unique<QFrame>();
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* layout = new QGridLayout(panel.get());
    // Read-only and wrapped at word boundaries; the frame's page display scrolls a long log.
    console_ = new LogView;
    console_->setObjectName(QStringLiteral("status"));
    nameScrollArea(*console_, QStringLiteral("Status log"),
                   QStringLiteral("The installation's steps, one line each; new lines come at "
                                  "the end"));
    layout->addWidget(console_, 0, 0);
    failures_ = new QLabel;
    failures_->setObjectName(QStringLiteral("failures"));
    failures_->setWordWrap(true);
    failures_->setTextFormat(Qt::PlainText);
    failures_->hide();
    layout->addWidget(failures_, 1, 0);
    return panel;
}

void InstallPage::GUI(InstallerGUI* gui) {
    InstallerPage::GUI(gui);
    console_->setModel(gui->run().status());
}

void InstallPage::activatePage() {
    const bool finished = finished_;
    GUI()->enablePrev(false);
    GUI()->enableNext(finished);
    GUI()->enableExit(!finished);
    if (started_) {
        return;
    }
    started_ = true;
    if (const SelectPage* select = GUI()->getPage<SelectPage>()) {
        GUI()->planRun(select->plannedTotal());
    }
    // The window goes on while the run works; a failure ends the run, never the program: Exit
    // then stays the only way out.
    worker_ = std::make_unique<BackgroundTask>(GUI(), [this]() -> std::function<void()> {
        InstallRunner(this).run();
        return [this] {
            finished_ = true;
            showFailures();
            // Last, so that whoever goes on with Next finds the end of the run on the screen.
            GUI()->enableNext(true);
            GUI()->enableExit(false);
        };
    });
}

void InstallPage::waitForRun() {
    worker_.reset();
}

void InstallPage::runChanged() {
    console_->catchUp();
}

void InstallPage::install() {
    outcome_ = GUI()->run().install();
}

void InstallPage::showFailures() {
    if (outcome_.failed.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> failed;
    failed.reserve(outcome_.failed.size());
    for (const auto& section : outcome_.failed) {
        failed.emplace_back(section->name(), section->failure());
    }
    const InstallLayout& layout = GUI()->run().layout();
    // The error log's place in the install directory, where the player looks for it.
    const std::string errorLog = layout.errorLog().substr(layout.instdir().size());
    failures_->setText(QString::fromStdString(failureSummary(failed, layout.instdir(), errorLog)));
    failures_->show();
}

void InstallRunner::run() {
    page_->install();
}
