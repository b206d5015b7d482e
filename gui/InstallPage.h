#pragma once

#include "gui/PlaceholderPage.h"

/// The installation, with its status log.
class InstallPage final : public PlaceholderPage {
  public:
    InstallPage();
};
