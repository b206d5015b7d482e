#pragma once

#include <string>

#include "gui/InstallerPage.h"

struct ServerCheck;

class QCheckBox;

/// The two options, and on every activation the preparation of the install directory, the
/// error log and the check that this updater is the newest one, in the background.
class OptionPage final : public InstallerPage {
  public:
    OptionPage();

    /// Links the page to its frame; the run takes the options from now on.
    void GUI(InstallerGUI* gui) override;
    using InstallerPage::GUI;
    void activatePage() override;

    /// Whether "Say Yes To All" is checked.
    bool autoSelect() const;
    /// Whether "Update Installed Sections Only" is checked.
    bool installedonly() const;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// Hands the options to the run.
    void applyOptions();
    /// Prepares the install directory and checks the server in the background, then answers
    /// what the check found.
    void checkServer();
    void answer(const ServerCheck& check);
    /// Says that the server gave no answer, or none to check, and why, offering Retry and Exit;
    /// returns on Retry and ends the program on Exit.
    void offerRetry(const ServerCheck& check);
    /// Says why the install folder cannot be used and goes back to the directory page.
    void sendBackToFolder(const std::string& reason);
    /// Says why the server's release was refused, then ends the program.
    [[noreturn]] void refuseAndEnd(const std::string& reason);
    /// Offers the newest updater's download page, then ends the program.
    [[noreturn]] void offerNewestAndEnd();

    QCheckBox* autobutton_ = nullptr;
    QCheckBox* installedonlybutton_ = nullptr;
    QWidget* panel_ = nullptr;
};
