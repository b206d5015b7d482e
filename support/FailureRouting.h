#pragma once

#include <string>

#include "support/FileHandle.h"

// Everything that goes wrong ends up in the error log: failures the program describes itself,
// Qt's own messages, and failures that nothing catches.

/// Keeps the bytes written to the standard error stream as they are. On Windows the C library
/// would turn every line feed into CR LF, and the log's lines end in CR LF already. Called first
/// thing in `main`, before anything is written there.
void useBinaryErrorStream();

/// Routes Qt's messages and uncaught failures to the error log. Called once, first thing.
void routeFailuresToErrorLog();

/// Makes the file at `path` the process's standard error stream, emptied. When it cannot be
/// opened, the file is created and opened once more; when that fails too, both failures are
/// described on the standard error stream as it was, which stays in place.
void sendErrorLogTo(const std::string& path);

/// A stream on the standard error stream as it is now, kept when `sendErrorLogTo` takes the
/// stream over: the person at the terminal still reads what is written to it. Null when it
/// cannot be made.
FileHandle keepErrorStream();
