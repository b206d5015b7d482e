#pragma once

#include <string>

/// The install directory offered before the player chooses one, ending with a separator.
std::string defaultInstallDir();
