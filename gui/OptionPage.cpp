/*
 * Builds the options page: two check boxes, each above its explanation, whose values go to the
 * run's options whenever either toggles and once the page is linked to its frame. Each activation
 * turns the navigation buttons on and runs the run's preparation through the frame's page work,
 * whose returned closure passes the resulting check to answer. answer then sends the user back to
 * the folder page, offers a retry that starts a fresh check, ends the program, or loads the
 * banners of a signed build and, if the updater is outdated, offers the download page before
 * ending.
 */
#include "gui/OptionPage.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "engine/PlainWords.h"
#include "engine/RunContext.h"
#include "gui/AccessibleNames.h"
#include "gui/DialogFocus.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"
#include "support/BrowserControl.h"
#include "support/ProcessExit.h"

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
    // The scroll area's name drops the mnemonic marker, so "Update &Installed Sections Only" is
    // named "Explanation: Update Installed Sections Only"; the copy is edited, not the box's own
    // text.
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
    // A raw pointer kept for later: it parents the message boxes and guards the deferred return to
    // the previous page, while the widget itself goes to the caller through the unique_ptr.
    panel_ = panel.get();
    auto* layout = new QGridLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    installedonlybutton_ = new QCheckBox(QStringLiteral("Update &Installed Sections Only"));
    // Defaults: only installed sections off, say yes to all on; these reach the run when the page
    // is linked to its frame.
    installedonlybutton_->setChecked(false);
    layout->addWidget(
        optionBox(installedonlybutton_,
                  "If you already have used this Installer to install before, then checking this "
                  "box will make it so that no new features are installed, but all features you "
                  "already have are updated to their latest version."),
        0, 0);
    autobutton_ = new QCheckBox(QStringLiteral("Say &Yes To All"));
    autobutton_->setChecked(true);
    for (QCheckBox* box : {installedonlybutton_, autobutton_}) {
        // Either box sends both values together, so the run never holds one option updated and the
        // other stale.
        QObject::connect(box, &QCheckBox::toggled, [this] { applyOptions(); });
    }
    layout->addWidget(optionBox(autobutton_,
                                "Checking this box does the same thing as hitting next, then "
                                "selecting all the options on the next page."),
                      1, 0);
    return panel;
}

void OptionPage::GUI(InstallerGUI* gui) {
    InstallerPage::GUI(gui);
    // Sends the current values, defaults included, as soon as the link exists, since toggles
    // before it were not forwarded.
    applyOptions();
}

void OptionPage::applyOptions() {
    // Before the page is linked, GUI() is null and nothing is sent; the GUI override makes up for
    // it.
    if (GUI() != nullptr) {
        GUI()->run().setOptions(autoSelect(), installedonly());
    }
}

void OptionPage::activatePage() {
    GUI()->enablePrev(true);
    GUI()->enableNext(true);
    GUI()->enableExit(true);
    // Runs again on every activation, so coming back to this page repeats the preparation and the
    // check.
    checkServer();
}

void OptionPage::checkServer() {
    RunContext& run = GUI()->run();
    // The outer lambda does the work and returns the closure that deals with its result; run is
    // captured by reference, so it must outlive the work.
    GUI()->runPageWork([this, &run]() -> std::function<void()> {
        const ServerCheck check = run.prepare();
        return [this, check] { answer(check); };
    });
}

void OptionPage::answer(const ServerCheck& check) {
    using Outcome = ServerCheck::Outcome;
    if (check.outcome == Outcome::unusableFolder) {
        sendBackToFolder(check.reason);
        return;
    }
    // A server that did not answer, or answered without a release, may do better on a retry.
    if (check.outcome == Outcome::unreachable ||
        (check.outcome == Outcome::refused && !check.checked)) {
        // offerRetry comes back only when Retry is pressed; a fresh check then starts and this
        // stale one is dropped.
        offerRetry(check);
        checkServer();
        return;
    }
    // Nothing of a release that cannot be verified is used: the run ends here.
    if (check.outcome == Outcome::refused) {
        // refuseAndEnd does not return, so a refused release never reaches the banners or the
        // outdated offer.
        refuseAndEnd(check.reason);
    }
    // Reached for every other outcome, outdated included, so a signed build has its banners loaded
    // before the download offer.
    if (GUI()->run().config().signedBuild()) {
        GUI()->loadBanners();
    }
    if (check.outcome == Outcome::outdated) {
        // offerNewestAndEnd does not return; other outcomes leave the page as activatePage set it
        // up.
        offerNewestAndEnd();
    }
}

void OptionPage::offerRetry(const ServerCheck& check) {
    const QString reason = QString::fromStdString(plainReason(check.reason));
    // answer calls this only for an unreachable server or a refusal without a checked release, so
    // the second text covers the latter.
    const QString what =
        check.outcome == ServerCheck::Outcome::unreachable
            ? QStringLiteral("The update server cannot be reached: ") + reason +
                  QStringLiteral(
                      ".\n\nCheck that your internet connection works and that no "
                      "firewall blocks this program, then press Retry.")
            : QStringLiteral(
                  "The update server did not send the release that this updater "
                  "checks before it installs anything: ") +
                  reason +
                  QStringLiteral(
                      ".\n\nThe studio may be publishing an update: press Retry in a "
                      "while.");
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(GUI()->run().config().name), what,
                    QMessageBox::NoButton, panel_);
    QPushButton* retry = box.addButton(QStringLiteral("&Retry"), QMessageBox::AcceptRole);
    QPushButton* exit = box.addButton(QStringLiteral("E&xit"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(exit);
    box.exec();
    // Exit, and a box closed without an answer, end the program as Exit does.
    if (box.clickedButton() != retry) {
        exitNow(0);
    }
    returnFocusTo(panel_->window()->focusWidget());
}

void OptionPage::sendBackToFolder(const std::string& reason) {
    QMessageBox problem(QMessageBox::Warning, QString::fromStdString(GUI()->run().config().name),
                        QStringLiteral("The install folder cannot be used: ") +
                            QString::fromStdString(reason) +
                            QStringLiteral(".\n\nPlease choose another folder, or make room on "
                                           "this disk and try again."),
                        QMessageBox::Ok, panel_);
    problem.exec();
    // Once the page's work has ended and its buttons are on again.
    QTimer::singleShot(0, panel_, [this] { GUI()->goPrev(); });
}

void OptionPage::refuseAndEnd(const std::string& reason) {
    QMessageBox refusal(
        QMessageBox::Critical, QString::fromStdString(GUI()->run().config().name),
        QStringLiteral("The update on the server could not be verified as the studio's own, so "
                       "nothing will be installed.\n\n") +
            QString::fromStdString(reason) +
            QStringLiteral("\n\nPlease try again later. If this keeps happening, tell the "
                           "studio what this message says."),
        QMessageBox::Ok, panel_);
    refusal.exec();
    // Exit code 1 marks the refusal; leaving through the other boxes ends with 0.
    exitNow(1);
}

void OptionPage::offerNewestAndEnd() {
    QMessageBox question(
        QMessageBox::Question, QString::fromStdString(GUI()->run().config().name),
        QStringLiteral("This Installer is outdated, and you can not continue with an outdated "
                       "version.\nWould you like to bring up the download page for the most "
                       "recent version?\n(Note: If you do not have a working internet connection, "
                       "it will cause this to show. If this is the case, please connect to the "
                       "internet and start the Installer again.)"),
        QMessageBox::Yes | QMessageBox::No, panel_);
    question.setDefaultButton(QMessageBox::Yes);
    if (question.exec() == QMessageBox::Yes) {
        BrowserControl::displayURL(GUI()->run().config().latestURL());
    }
    exitNow(0);
}

bool OptionPage::autoSelect() const {
    return autobutton_->isChecked();
}

bool OptionPage::installedonly() const {
    return installedonlybutton_->isChecked();
}
