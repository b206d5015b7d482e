#pragma once

#include "engine/EngineConfig.h"

/// The configuration fixed when the program was built: its version string, the update
/// server's base URL, the studio's key, the default install directory.
EngineConfig builtInConfig();
