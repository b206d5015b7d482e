/*
 * Builds the wizard's pages in the order the player walks through them: IntroPage, DirPage,
 * OptionPage, SelectPage, InstallPage, then ExitPage. The returned vector owns each page.
 */
#include "gui/WizardPages.h"

#include "gui/DirPage.h"
#include "gui/ExitPage.h"
#include "gui/InstallPage.h"
#include "gui/IntroPage.h"
#include "gui/OptionPage.h"
#include "gui/SelectPage.h"

std::vector<std::unique_ptr<InstallerPage>> wizardPages() {
    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::make_unique<IntroPage>());
    pages.push_back(std::make_unique<DirPage>());
    pages.push_back(std::make_unique<OptionPage>());
    pages.push_back(std::make_unique<SelectPage>());
    pages.push_back(std::make_unique<InstallPage>());
    pages.push_back(std::make_unique<ExitPage>());
    return pages;
}
