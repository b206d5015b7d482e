#pragma once

#include "gui/PlaceholderPage.h"

/// The options and the check that the updater is current.
class OptionPage final : public PlaceholderPage {
  public:
    OptionPage();
};
