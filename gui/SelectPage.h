#pragma once

#include "gui/PlaceholderPage.h"

/// The choice of the sections to install.
class SelectPage final : public PlaceholderPage {
  public:
    SelectPage();
};
