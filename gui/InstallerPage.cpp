#include "gui/InstallerPage.h"

#include <cstdint>

InstallerPage::InstallerPage(std::string kind) : kind_(std::move(kind)) {}

InstallerPage::~InstallerPage() = default;

void InstallerPage::build() {
    page_ = createPage();
}

void InstallerPage::GUI(InstallerGUI* gui) {
    gui_ = gui;
}

InstallerGUI* InstallerPage::GUI() const {
    return gui_;
}

QWidget* InstallerPage::getPanel() const {
    return page_.get();
}

std::string InstallerPage::getName() const {
    // The page's address tells it apart from every other page alive, and never changes.
    return kind_ + "(" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ")";
}
