#include "gui/InstallPage.h"

#include <QFrame>
#include <QGridLayout>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "app/ProgressBar.h"
#include "gui/AccessibleNames.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/LogView.h"
#include "gui/SelectPage.h"
#include "sections/InstalledVersionsFile.h"
#include "sections/InstallerSection.h"
#include "sections/SignedFiles.h"
#include "sections/StatusLog.h"
#include "support/ErrorLog.h"
#include "support/HttpSession.h"
#include "support/PartialFiles.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"
#include "support/ReleaseManifest.h"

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
    auto* console = new LogView(KorvaneInstaller::status());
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
    const std::string instdir = directory->instdir();
    const std::string working = instdir + "Installer" + std::string(pathSeparator);

    const auto partials = std::make_shared<PartialFiles>(working + "partial_files.txt");
    InstallerSection::partialFiles(partials);
    std::shared_ptr<SignedFiles> signedFiles;
    if (KorvaneInstaller::signedBuild()) {
        // Without a checked release nothing is vouched for, so nothing is installed.
        std::shared_ptr<const ReleaseManifest> release = KorvaneInstaller::release();
        signedFiles = std::make_shared<SignedFiles>(
            release ? std::move(release) : std::make_shared<const ReleaseManifest>(), working);
    }
    InstallerSection::signedFiles(signedFiles);

    // The records that the selection page carried over for up-to-date sections come first;
    // until a section is reached, the record it had before the run stays in the file too.
    const std::shared_ptr<InstalledVersionsFile> records =
        InstalledVersionsFile::startRun(sections, working + "installedversions.txt");

    bool failed = false;
    int number = 0;
    for (const auto& section : sections) {
        progress_.section(++number, static_cast<int>(sections.size()));
        KorvaneInstaller::status().append("Starting section: " + section->name() + "\n");
        gui->refresh();
        section->update();
        failed = failed || section->errored();
        // Each section's records are in the file before the next section starts.
        records->finishWriting();
        records->restartWriting();
    }
    records->finish();
    partials->finish();
    InstallerSection::partialFiles(nullptr);
    if (signedFiles) {
        signedFiles->save();
    }
    InstallerSection::signedFiles(nullptr);

    KorvaneInstaller::status().append("Install Finished.\n");
    saveStatusLog(instdir);
    closeStatusLog();
    showFinished(failed);
    progress_.finish();
    // Last, so that whoever goes on with Next finds the end of the run on the screen.
    gui->enableNext(true);
    gui->enableExit(false);
}

void InstallPage::showFinished(bool failed) {
    ProgressBar* bar = InstallerSection::progressbar();
    if (bar == nullptr) {
        return;
    }
    bar->setIndeterminate(false);
    bar->setMinimum(0);
    bar->setMaximum(100);
    bar->setValue(100);
    bar->setText(failed ? "Install finished with errors: see the notes." : "Install finished.");
}

void InstallRunner::run() {
    page_->install();
}
