#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "support/SourceLocation.h"

// The error log: everything goes to the standard error stream, which the options page later
// points at the error log file. Text is written in the program's code page, every line ended
// by CR LF, and flushed at once, so that nothing is lost when the process ends abruptly.

/// Writes `text` as one or more lines; each line feed in it (with or without a CR before it)
/// starts a new line.
void logText(std::string_view text);

/// Writes one failure description: its kind, its message and where it happened.
void logFailure(std::string_view kind, std::string_view message,
                SourceLocation where = SourceLocation::current());

/// Writes the description of a caught exception, named by its dynamic type.
void logFailure(const std::exception& failure, SourceLocation where = SourceLocation::current());

/// `text` with every control character written as \xNN: a name that came from outside, quoted
/// in a description or the status log, cannot start lines of its own.
std::string printable(std::string_view text);
