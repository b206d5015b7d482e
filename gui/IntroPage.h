#pragma once

#include "gui/InstallerPage.h"

/// The first page: names the program and asks the user to check the connection and firewall.
class IntroPage final : public InstallerPage {
  public:
    IntroPage();

    void activatePage() override;

  protected:
    std::unique_ptr<QWidget> createPage() override;
};
