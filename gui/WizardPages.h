#pragma once

#include <memory>
#include <vector>

#include "gui/InstallerPage.h"

/// The wizard's six pages, made in the order the player walks through them.
std::vector<std::unique_ptr<InstallerPage>> wizardPages();
