#pragma once

#include <string>

#include "gui/InstallerPage.h"

class QCheckBox;

/// The two options, and on every activation the preparation of the install directory, the
/// error log and the check that this updater is the newest one, in the background.
class OptionPage final : public InstallerPage {
  public:
    OptionPage();

    void activatePage() override;

    /// Whether "Say Yes To All" is checked.
    bool autoSelect() const;
    /// Whether "Update Installed Sections Only" is checked.
    bool installedonly() const;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// Makes the working and temporary folders, takes over the error log and fetches the
    /// version file; says whether this updater is the newest one. Runs off the GUI thread.
    static bool prepareAndCheck(const std::string& directory);
    /// Offers the newest updater's download page, then ends the program.
    [[noreturn]] void offerNewestAndEnd();

    QCheckBox* autobutton_ = nullptr;
    QCheckBox* installedonlybutton_ = nullptr;
    QWidget* panel_ = nullptr;
};
