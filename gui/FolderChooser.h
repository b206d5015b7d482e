#pragma once

#include <QFileDialog>

/// The directory chooser of the directory page: Qt's own dialog, which also takes the path of a
/// folder that does not exist yet, typed in its name field, by offering to make it.
class FolderChooser : public QFileDialog {
    Q_OBJECT

  public:
    FolderChooser(QWidget* parent, const QString& folder);

    /// The choice as the chooser confirmed it; empty when it was not confirmed.
    const QString& chosen() const { return chosen_; }

    /// Confirms the choice; a missing folder is made first when the player agrees, and otherwise
    /// the chooser stays open.
    void accept() override;

  private:
    QString chosen_;
};
