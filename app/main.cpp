// The start-up sequence. It lives apart from the class's state because it reaches up to the
// pages and the frame, which the rest of the class must not know.

#include <memory>

#include "app/KorvaneInstaller.h"
#include "gui/InstallerGUI.h"
#include "gui/WizardPages.h"

namespace {

std::unique_ptr<InstallerGUI>& frameSlot() {
    // Never destroyed before the process ends: the frame lives as long as the program.
    static std::unique_ptr<InstallerGUI> frame;
    return frame;
}

}  // namespace

void KorvaneInstaller::main(const std::vector<std::string>& /*args*/) {
    RunContext& program = run();

    // GUI() stays none while the frame is built; the first page reaches it through its own link.
    auto frame = std::make_unique<InstallerGUI>(wizardPages(), program);
    frameSlot() = std::move(frame);
}

InstallerGUI* KorvaneInstaller::GUI() {
    return frameSlot().get();
}
