#include "gui/DirPage.h"

DirPage::DirPage() : PlaceholderPage("DirPage") {
    build();
}
