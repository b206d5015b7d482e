#include "gui/InstallPage.h"

#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/KorvaneInstaller.h"
#include "gui/AccessibleNames.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/SelectPage.h"
#include "gui/TextAreaView.h"
#include "sections/InstallerSection.h"
#include "support/ErrorLog.h"
#include "support/HttpSession.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"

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
    auto* console = new TextAreaView(KorvaneInstaller::status());
    console->setObjectName(QStringLiteral("status"));
    nameScrollArea(*console, QStringLiteral("Status log"),
                   QStringLiteral("The installation's steps, one line each; new lines come at "
                                  "the end"));
    layout->addWidget(console, 0, 0);
    return panel;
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
    progress_.start(HttpSession::current().bytesReceived(), RunProgress::Clock::now());
    GUI()->watchRun(progress_);
    try {
        worker_ = std::thread([this] {
            // A failure ends the run, never the program: Exit stays the only way out.
            try {
                InstallRunner(this).run();
                finished_ = true;
            } catch (const std::exception& failure) {
                logFailure(failure);
            } catch (...) {
                logFailure("Installation", "an unknown failure ended the run");
            }
        });
    } catch (const std::system_error& failure) {
        logFailure(failure);
    }
}

void InstallPage::waitForRun() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void InstallPage::install() {
    InstallerGUI* gui = GUI();
    const SelectPage* select = gui->getPage<SelectPage>();
    const DirPage* directory = gui->getPage<DirPage>();
    if (select == nullptr || directory == nullptr) {
        throw std::logic_error("the wizard has no selection page or no directory page");
    }
    // A copy, so that the sections live as long as the run, whatever becomes of the page.
    const InstallerSection::List sections = select->getSections();
    const std::string installed =
        directory->instdir() + "Installer" + std::string(pathSeparator) + "installedversions.txt";

    // The records that the selection page carried over for up-to-date sections come first.
    const std::shared_ptr<QvFileIO> carried = InstallerSection::versiontrack();
    if (carried) {
        carried->finishWriting();
        carried->returnToStart();
    }
    QFile::remove(QString::fromStdString(installed));
    {
        QvFileIO copy(installed, false);
        while (carried && carried->hasNext()) {
            copy.writeToFile(carried->readFromFile().value_or(std::string()));
        }
        copy.finishWriting();
    }

    const auto records = std::make_shared<QvFileIO>(installed, true);
    InstallerSection::versiontrack(records);
    int number = 0;
    for (const auto& section : sections) {
        progress_.section(++number, static_cast<int>(sections.size()));
        KorvaneInstaller::status().append("Starting section: " + section->name() + "\n");
        gui->refresh();
        section->update();
        // Each section's records are closed in the file before the next section starts.
        records->finishWriting();
        records->restartWriting();
    }
    gui->enableNext(true);
    gui->enableExit(false);
    KorvaneInstaller::status().append("Install Finished.\n");
    progress_.finish();
}

void InstallRunner::run() {
    page_->install();
}
