#pragma once

#include <string>

#include "gui/InstallerPage.h"

class QLabel;
class QPushButton;

/// The install directory: a button that shows it and lets the user choose another. The wizard
/// goes on only while it names an existing directory that can take an installation; the page
/// says why another cannot, and makes a missing one on request.
class DirPage final : public InstallerPage {
  public:
    DirPage();

    /// Links the page to its frame; the install directory starts as the run's, the default.
    void GUI(InstallerGUI* gui) override;
    using InstallerPage::GUI;
    void activatePage() override;
    /// "GETDIR" lets the user choose a directory; other commands are ignored.
    void actionPerformed(const std::string& command);
    /// The install directory; it ends with the platform's name separator.
    std::string instdir() const;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// Tests the install directory: Next is enabled only for an existing directory that can be
    /// written, and the line under the button says what keeps any other from being used.
    /// Whether it can be used.
    bool checkDirectory();
    /// Makes the missing install directory, then tests it again.
    void createDirectory();
    /// After a choice: on to Next when it can go on, otherwise to what can mend the choice.
    void focusAfterChoice(bool usable);

    QPushButton* dirchoose_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* create_ = nullptr;
    std::string instdir_;
};
