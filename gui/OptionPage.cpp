#include "gui/OptionPage.h"

OptionPage::OptionPage() : PlaceholderPage("OptionPage") {
    build();
}
