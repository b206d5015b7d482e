#pragma once

#include "gui/PlaceholderPage.h"

/// The closing page with the notes of the installation.
class ExitPage final : public PlaceholderPage {
  public:
    ExitPage();
};
