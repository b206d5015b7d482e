#pragma once

#include <string>

#include "gui/InstallerPage.h"

class TextAreaView;

/// The closing page: puts the server's end notes before the notes of the installation, saves
/// them in the working folder (in the background) and shows them, with only Exit left to press.
class ExitPage final : public InstallerPage {
  public:
    ExitPage();

    void activatePage() override;

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    /// Fetches the end notes, puts them before the install notes, saves the whole under the
    /// time stamp and shows it with where it went. Runs off the GUI thread.
    static void saveNotes(const std::string& workdir, const std::string& stamp);

    // Shows the install-notes area and scrolls itself, with scroll bars only when needed.
    TextAreaView* installscroll_ = nullptr;
};
