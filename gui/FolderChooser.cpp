#include "gui/FolderChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <string>

#include "engine/LocalFiles.h"

FolderChooser::FolderChooser(QWidget* parent, const QString& folder)
    : QFileDialog(parent, QString(), folder) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog behaves the same on every platform, and its confirmation can be extended.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Once closed, the chooser may have let go of the folder it showed (on Windows its
    // selection then reads as an empty name): the choice is kept as it is confirmed.
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        chosen_ = files.isEmpty() ? QString() : files.first();
    });
}

void FolderChooser::accept() {
    const QStringList files = selectedFiles();
    const QString typed = files.isEmpty() ? QString() : files.first();
    if (!typed.isEmpty() && !QFileInfo::exists(typed)) {
        const QString folder = QDir::toNativeSeparators(typed);
        QMessageBox ask(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("The folder %1 does not exist yet. Create this folder?").arg(folder),
            QMessageBox::Yes | QMessageBox::No, this);
        ask.setDefaultButton(QMessageBox::Yes);
        if (ask.exec() != QMessageBox::Yes) {
            return;
        }
        const std::string failure = makeFolders(folder.toStdString());
        if (!failure.empty()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("The folder %1 cannot be made: %2.")
                                     .arg(folder, QString::fromStdString(failure)));
            return;
        }
    }
    QFileDialog::accept();
}
