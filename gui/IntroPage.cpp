/*
 * Builds the wizard's first page: one read-only text area, named "Introduction" for screen
 * readers, that names the program and asks the user to check the internet connection and firewall.
 * While the page is active, Previous is disabled and Next and Exit are enabled.
 */
#include "gui/IntroPage.h"

#include <QGridLayout>

#include "engine/EngineConfig.h"
#include "gui/AccessibleNames.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"

IntroPage::IntroPage() : InstallerPage("IntroPage") {
    build();
}

std::unique_ptr<QWidget> IntroPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new TextAreaView;
    text->setPlainText(QString::fromStdString(
        "You are about to use the " + std::string(programName) +
        ". Make sure that your internet connection is working and that your firewall isn't "
        "blocking this application."));
    nameScrollArea(*text, QStringLiteral("Introduction"));
    layout->addWidget(text, 0, 0);
    return panel;
}

void IntroPage::activatePage() {
    // The header calls this the first page, so Previous is switched off here.
    GUI()->enablePrev(false);
    GUI()->enableNext(true);
    GUI()->enableExit(true);
}
