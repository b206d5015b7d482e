#include "gui/SelectPage.h"

SelectPage::SelectPage() : PlaceholderPage("SelectPage") {
    build();
}
