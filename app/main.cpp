// The start-up sequence. It lives apart from the class's state because it reaches up to the
// pages and the frame, which the rest of the class must not know.

#include "app/KorvaneInstaller.h"
#include "gui/InstallerGUI.h"
#include "gui/WizardPages.h"

void KorvaneInstaller::main(const std::vector<std::string>& /*args*/) {
    status();
    installnotes();

    // GUI() stays none while the frame is built; the first page reaches it through its own link.
    auto frame = std::make_unique<InstallerGUI>(wizardPages());
    frameSlot() = std::move(frame);
}
