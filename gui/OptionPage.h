#pragma once

#include "gui/InstallerPage.h"

class QCheckBox;

/// The two options, and on every activation the preparation of the install directory, the
/// error log and the check that this updater is the newest one.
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
    QCheckBox* autobutton_ = nullptr;
    QCheckBox* installedonlybutton_ = nullptr;
    QWidget* panel_ = nullptr;
};
