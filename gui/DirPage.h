#pragma once

#include <string>

#include "gui/InstallerPage.h"

class QPushButton;

/// The install directory: a button that shows it and lets the user choose another. The wizard
/// goes on only while it names an existing directory.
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
    QPushButton* dirchoose_ = nullptr;
    std::string instdir_;
};
