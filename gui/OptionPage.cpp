#include "gui/OptionPage.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QMessageBox>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "app/KorvaneInstaller.h"
#include "gui/AccessibleNames.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"
#include "support/BrowserControl.h"
#include "support/FailureRouting.h"
#include "support/PathSeparator.h"
#include "support/ProcessExit.h"
#include "support/QvFileIO.h"

namespace {

// One option: its check box over its explanation, in a raised frame.
QFrame* optionBox(QCheckBox* box, const char* explanation) {
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    auto* text = new TextAreaView;
    text->setGridSize(5, 25);
    text->setPlainText(QString::fromUtf8(explanation));
    // A screen reader reads the explanation with the box.
    box->setAccessibleDescription(text->toPlainText());
    nameScrollArea(*text, QStringLiteral("Explanation: ") + QString(box->text()).remove(u'&'));
    layout->addWidget(box);
    layout->addWidget(text, 1);
    return frame;
}

}  // namespace

OptionPage::OptionPage() : InstallerPage("OptionPage") {
    build();
}

std::unique_ptr<QWidget> OptionPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    panel_ = panel.get();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    installedonlybutton_ = new QCheckBox(QStringLiteral("Update &Installed Sections Only"));
    installedonlybutton_->setChecked(false);
    layout->addWidget(
        optionBox(installedonlybutton_,
                  "If you already have used this Installer to install before, then checking this "
                  "box will make it so that no new features are installed, but all features you "
                  "already have are updated to their latest version."),
        0, 0);
    autobutton_ = new QCheckBox(QStringLiteral("Say &Yes To All"));
    autobutton_->setChecked(true);
    layout->addWidget(optionBox(autobutton_,
                                "Checking this box does the same thing as hitting next, then "
                                "selecting all the options on the next page."),
                      1, 0);
    return panel;
}

void OptionPage::activatePage() {
    GUI()->enablePrev(true);
    GUI()->enableNext(true);
    GUI()->enableExit(true);

    const std::string directory = GUI()->getPage<DirPage>()->instdir();
    GUI()->runPageWork([this, directory]() -> std::function<void()> {
        if (prepareAndCheck(directory)) {
            return {};
        }
        return [this] { offerNewestAndEnd(); };
    });
}

bool OptionPage::prepareAndCheck(const std::string& directory) {
    const std::string working = directory + "Installer" + std::string(pathSeparator);
    const std::string temporary = directory + "temp" + std::string(pathSeparator);
    // One level each: a missing install directory is not made, and a failure shows later.
    QDir().mkdir(QString::fromStdString(working));
    QDir().mkdir(QString::fromStdString(temporary));
    sendErrorLogTo(working + "installer_error.log.txt");

    const std::string versionFile = temporary + "version.txt";
    KorvaneInstaller::download(KorvaneInstaller::homeURL() + "version.txt", versionFile);
    // Only the first line counts, trimmed, case and all.
    return QvFileIO(versionFile).readFromFile() == KorvaneInstaller::version();
}

void OptionPage::offerNewestAndEnd() {
    QMessageBox question(
        QMessageBox::Question, QString::fromStdString(KorvaneInstaller::name()),
        QStringLiteral("This Installer is outdated, and you can not continue with an outdated "
                       "version.\nWould you like to bring up the download page for the most "
                       "recent version?\n(Note: If you do not have a working internet connection, "
                       "it will cause this to show. If this is the case, please connect to the "
                       "internet and start the Installer again.)"),
        QMessageBox::Yes | QMessageBox::No, panel_);
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() == QMessageBox::Yes) {
        BrowserControl::displayURL(KorvaneInstaller::latestURL());
    }
    exitNow(0);
}

bool OptionPage::autoSelect() const {
    return autobutton_->isChecked();
}

bool OptionPage::installedonly() const {
    return installedonlybutton_->isChecked();
}
