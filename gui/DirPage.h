#pragma once

#include "gui/PlaceholderPage.h"

/// The install directory.
class DirPage final : public PlaceholderPage {
  public:
    DirPage();
};
