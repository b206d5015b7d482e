#pragma once

#include <string>

/// The program's own folder in the user's configuration folder, ending with the path
/// separator: vsth-demo-updater in $XDG_CONFIG_HOME, or in ~/.config when that is not set; on
/// Windows, in the user's roaming application data. What is kept there follows the user from
/// one install folder to another. Empty when the system names no such folder. The folder is not
/// made here.
std::string userConfigFolder();
