#include "gui/DirPage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "engine/RunContext.h"
#include "gui/InstallerGUI.h"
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
    layout->addWidget(
        new QLabel(QStringLiteral("You can only continue if you choose an existing directory.")));
    return panel;
}

void DirPage::activatePage() {
    GUI()->enablePrev(true);
    GUI()->enableNext(namesExistingDirectory(instdir_));
    GUI()->enableExit(true);
    dirchoose_->setText(QString::fromStdString(instdir_));
}

void DirPage::actionPerformed(const std::string& command) {
    if (command != "GETDIR") {
        return;
    }
    // A fresh chooser each time, at the install directory or as near to it as exists, so that a
    // missing folder is one "Create New Folder" away. Qt's own dialog behaves the same on every
    // platform.
    QFileDialog chooser(getPanel(), QString(), nearestExistingFolder(instdir_));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // The choice as the chooser confirms it: once closed, the chooser may have let go of the
    // folder it showed (on Windows its selection then reads as an empty name).
    QStringList chosen;
    QObject::connect(&chooser, &QFileDialog::filesSelected,
                     [&chosen](const QStringList& files) { chosen = files; });
    // Cancel means "keep what I had", even when something was selected before it.
    if (chooser.exec() != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
        return;
    }
    std::string dir =
        QDir::toNativeSeparators(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
    if (!dir.ends_with(pathSeparator)) {
        dir += pathSeparator;
    }
    instdir_ = std::move(dir);
    GUI()->run().setInstallDir(instdir_);
    dirchoose_->setText(QString::fromStdString(instdir_));
    // The directory may have gone between the choice and now.
    GUI()->enableNext(namesExistingDirectory(instdir_));
}

std::string DirPage::instdir() const {
    return instdir_;
}
