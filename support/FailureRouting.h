#pragma once

#include <string>

// Everything that goes wrong ends up in the error log: failures the program describes itself,
// Qt's own messages, and failures that nothing catches.

/// Routes Qt's messages and uncaught failures to the error log. Called once, first thing.
void routeFailuresToErrorLog();

/// Makes the file at `path` the process's standard error stream, emptied. When it cannot be
/// opened, the file is created and opened once more; when that fails too, both failures are
/// described on the standard error stream as it was, which stays in place.
void sendErrorLogTo(const std::string& path);
