#include "gui/ExitPage.h"

#include <QGridLayout>
#include <chrono>
#include <functional>
#include <string>

#include "app/InstallTimeStamp.h"
#include "app/KorvaneInstaller.h"
#include "gui/AccessibleNames.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"
#include "support/PathSeparator.h"
#include "support/QvFileIO.h"

ExitPage::ExitPage() : InstallerPage("ExitPage") {
    build();
}

std::unique_ptr<QWidget> ExitPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The view wraps at word boundaries, is read-only and shows its scroll bars only when needed.
    installscroll_ = new TextAreaView(KorvaneInstaller::installnotes());
    installscroll_->setObjectName(QStringLiteral("installnotes"));
    nameScrollArea(*installscroll_, QStringLiteral("Installation notes"),
                   QStringLiteral("What to know about the installed sections"));
    installscroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    installscroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(installscroll_, 0, 0);
    return panel;
}

void ExitPage::activatePage() {
    // The moment of arrival names the saved notes.
    const std::string stamp = installTimeStamp(std::chrono::system_clock::now());
    GUI()->enablePrev(false);
    GUI()->enableNext(false);
    GUI()->enableExit(true);

    const std::string workdir =
        GUI()->getPage<DirPage>()->instdir() + "Installer" + std::string(pathSeparator);
    GUI()->runPageWork([workdir, stamp]() -> std::function<void()> {
        saveNotes(workdir, stamp);
        return {};
    });
}

void ExitPage::saveNotes(const std::string& workdir, const std::string& stamp) {
    const std::string endnotePath = workdir + "endnote.txt";
    // A failed fetch is in the error log already; whatever the local copy holds is shown.
    KorvaneInstaller::download(KorvaneInstaller::homeURL() + "endnote.txt", endnotePath);

    // Lines come trimmed; blank lines after the last text are never read.
    std::string endnote;
    QvFileIO endnoteFile(endnotePath);
    while (endnoteFile.hasNext()) {
        endnote += endnoteFile.readFromFile().value_or("") + "\n";
    }

    // The area's view follows from the GUI thread.
    TextArea& notes = KorvaneInstaller::installnotes();
    const std::string combined = endnote + "\n\n\n" + notes.text();
    const std::string notesPath = workdir + "install_notes_" + stamp + ".txt";
    QvFileIO notesFile(notesPath, false);
    notesFile.writeToFile(combined);
    notesFile.finishWriting();

    notes.setText(combined +
                  "In case you ever need to re-read this information, it has been saved as " +
                  notesPath);
}
