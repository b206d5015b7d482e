#include "gui/ExitPage.h"

ExitPage::ExitPage() : PlaceholderPage("ExitPage") {
    build();
}
