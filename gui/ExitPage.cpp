/*
 * Builds the closing page around a notes view bound to the run's notes model. Activation leaves
 * only Exit enabled and saves the notes in a background page task, and every run change makes the
 * view catch up.
 */
#include "gui/ExitPage.h"

#include <QGridLayout>
#include <chrono>
#include <functional>

#include "engine/RunContext.h"
#include "gui/AccessibleNames.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"

ExitPage::ExitPage() : InstallerPage("ExitPage") {
    build();
}

std::unique_ptr<QWidget> ExitPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The view wraps at word boundaries, is read-only and shows its scroll bars only when needed.
    installscroll_ = new TextAreaView;
    installscroll_->setObjectName(QStringLiteral("installnotes"));
    nameScrollArea(*installscroll_, QStringLiteral("Installation notes"),
                   QStringLiteral("What to know about the installed sections"));
    installscroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    installscroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(installscroll_, 0, 0);
    return panel;
}

void ExitPage::GUI(InstallerGUI* gui) {
    InstallerPage::GUI(gui);
    installscroll_->setModel(gui->run().notes());
}

void ExitPage::activatePage() {
    // The moment of arrival names the saved notes.
    const auto arrival = std::chrono::system_clock::now();
    GUI()->enablePrev(false);
    GUI()->enableNext(false);
    GUI()->enableExit(true);

    RunContext& run = GUI()->run();
    // The task returns an empty follow-up, so after the save the GUI thread runs only the frame's
    // own end of the page work.
    GUI()->runPageWork([&run, arrival]() -> std::function<void()> {
        run.saveNotes(arrival);
        return {};
    });
}

void ExitPage::runChanged() {
    installscroll_->catchUp();
}
