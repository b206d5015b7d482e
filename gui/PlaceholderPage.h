#pragma once

#include "gui/InstallerPage.h"

/// A page whose own content is not built yet: it holds its place in the wizard, says so on its
/// panel, and lets the user move on both ways.
class PlaceholderPage : public InstallerPage {
  public:
    void activatePage() override;

  protected:
    explicit PlaceholderPage(std::string kind);

    std::unique_ptr<QWidget> createPage() override;
};
