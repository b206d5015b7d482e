#pragma once

#include "gui/InstallerPage.h"

class TextAreaView;

/// The closing page: puts the server's end notes before the notes of the installation, saves
/// them in the working folder and shows them, with only Exit left to press.
class ExitPage final : public InstallerPage {
  public:
    ExitPage();

    void activatePage() override;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    // Shows the install-notes area and scrolls itself, with scroll bars only when needed.
    TextAreaView* installscroll_ = nullptr;
};
