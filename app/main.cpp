// The start-up sequence. It lives apart from the class's state because it reaches up to the
// pages and the frame, which the rest of the class must not know.

#include "app/KorvaneInstaller.h"
#include "gui/DirPage.h"
#include "gui/ExitPage.h"
#include "gui/InstallPage.h"
#include "gui/InstallerGUI.h"
#include "gui/IntroPage.h"
#include "gui/OptionPage.h"
#include "gui/SelectPage.h"

void KorvaneInstaller::main(const std::vector<std::string>& /*args*/) {
    status();
    installnotes();

    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::make_unique<IntroPage>());
    pages.push_back(std::make_unique<DirPage>());
    pages.push_back(std::make_unique<OptionPage>());
    pages.push_back(std::make_unique<SelectPage>());
    pages.push_back(std::make_unique<InstallPage>());
    pages.push_back(std::make_unique<ExitPage>());

    // GUI() stays none while the frame is built; the first page reaches it through its own link.
    auto frame = std::make_unique<InstallerGUI>(std::move(pages));
    frameSlot() = std::move(frame);
}
