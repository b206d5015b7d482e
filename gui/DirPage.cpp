#include "gui/DirPage.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "gui/DialogFocus.h"
#include "gui/FolderChooser.h"
#include "gui/InstallerGUI.h"
#include "support/DiskBudget.h"
#include "support/PathSeparator.h"

namespace {

bool namesExistingDirectory(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).isDir();
}

// The folder itself when it exists, otherwise its nearest ancestor that does.
QString nearestExistingFolder(const std::string& path) {
    QString folder = QDir::cleanPath(
        QFileInfo(QDir::fromNativeSeparators(QString::fromStdString(path))).absoluteFilePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return folder;
}

}  // namespace

DirPage::DirPage() : InstallerPage("DirPage") {
    build();
}

void DirPage::GUI(InstallerGUI* gui) {
    InstallerPage::GUI(gui);
    instdir_ = gui->run().config().defaultDir;
    gui->run().setInstallDir(instdir_);
}

std::unique_ptr<QWidget> DirPage::createPage() {
    // Text above and below, the button in the middle taking all the room left over.
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new QLabel(QStringLiteral("Press the button to choose a directory to install to.")));
    // The panel is built before instdir is set, so the button starts without a label.
    dirchoose_ = new QPushButton(QString::fromStdString(instdir_));
    dirchoose_->setObjectName(QStringLiteral("dirchoose"));
    dirchoose_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    dirchoose_->setAccessibleDescription(QStringLiteral("The install directory: choose another"));
    dirchoose_->setAutoDefault(true);
    QObject::connect(dirchoose_, &QPushButton::clicked, [this] { actionPerformed("GETDIR"); });
    layout->addWidget(dirchoose_, 1);

    // What keeps the directory from being used, and the way to make a missing one.
    problem_ = new QLabel;
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    problem_->setTextFormat(Qt::PlainText);
    problem_->hide();
    create_ = new QPushButton(QStringLiteral("&Create this folder"));
    create_->setObjectName(QStringLiteral("create"));
    create_->setAutoDefault(true);
    create_->hide();
    QObject::connect(create_, &QPushButton::clicked, [this] { createDirectory(); });
    auto* problemRow = new QHBoxLayout;
    problemRow->addWidget(problem_, 1);
    problemRow->addWidget(create_);
    layout->addLayout(problemRow);

    layout->addWidget(
        new QLabel(QStringLiteral("You can only continue if you choose an existing directory.")));
    return panel;
}

void DirPage::activatePage() {
    GUI()->enablePrev(true);
    checkDirectory();
    GUI()->enableExit(true);
    dirchoose_->setText(QString::fromStdString(instdir_));
}

bool DirPage::checkDirectory() {
    QString problem;
    bool missing = false;
    if (!namesExistingDirectory(instdir_)) {
        // Without its trailing separator, which a file's name would not take.
        missing = !QFileInfo::exists(
            QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(instdir_))));
        problem = missing ? QStringLiteral("This folder does not exist yet.")
                          : QStringLiteral("This is a file, not a folder.");
    } else if (const std::string why = folderProblem(instdir_, DiskBudget::defaultReserve);
               !why.empty()) {
        problem = QStringLiteral("This folder cannot be used: ") + QString::fromStdString(why) +
                  QStringLiteral(".");
    }
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    create_->setVisible(missing);
    GUI()->enableNext(problem.isEmpty());
    return problem.isEmpty();
}

void DirPage::createDirectory() {
    const std::string failure = makeFolders(instdir_);
    const bool usable = checkDirectory();
    if (!failure.empty()) {
        problem_->setText(QStringLiteral("This folder cannot be made: ") +
                          QString::fromStdString(failure) + QStringLiteral("."));
    }
    focusAfterChoice(usable);
}

void DirPage::focusAfterChoice(bool usable) {
    // The button that was pressed may be gone; a keyboard user goes on from Next, or mends the
    // choice from the page.
    if (usable && GUI()->focusNext()) {
        returnFocusTo(getPanel()->window()->focusWidget());
        return;
    }
    returnFocusTo(create_->isVisible() ? create_ : dirchoose_);
}

void DirPage::actionPerformed(const std::string& command) {
    if (command != "GETDIR") {
        return;
    }
    // A fresh chooser each time, at the install directory or as near to it as exists, so that a
    // missing folder is one "Create New Folder" away, or can be typed.
    FolderChooser chooser(getPanel(), nearestExistingFolder(instdir_));
    // Cancel means "keep what I had", even when something was selected before it.
    if (chooser.exec() != QDialog::Accepted || chooser.chosen().isEmpty()) {
        returnFocusTo(dirchoose_);
        return;
    }
    std::string dir =
        QDir::toNativeSeparators(QFileInfo(chooser.chosen()).absoluteFilePath()).toStdString();
    if (!dir.ends_with(pathSeparator)) {
        dir += pathSeparator;
    }
    instdir_ = std::move(dir);
    GUI()->run().setInstallDir(instdir_);
    dirchoose_->setText(QString::fromStdString(instdir_));
    // The directory may have gone between the choice and now.
    focusAfterChoice(checkDirectory());
}

std::string DirPage::instdir() const {
    return instdir_;
}
