#pragma once

#include "gui/InstallerPage.h"

class TextAreaView;

/// The closing page: the run puts the server's end notes before the notes of the installation
/// and saves them in the working folder (in the background); the page shows them, with only
/// Exit left to press.
class ExitPage final : public InstallerPage {
  public:
    ExitPage();

    /// Links the page to its frame; the notes shown are the run's from now on.
    void GUI(InstallerGUI* gui) override;
    using InstallerPage::GUI;
    void activatePage() override;
    void runChanged() override;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    // Shows the install-notes area and scrolls itself, with scroll bars only when needed.
    TextAreaView* installscroll_ = nullptr;
};
