#include "gui/InstallPage.h"

InstallPage::InstallPage() : PlaceholderPage("InstallPage") {
    build();
}
