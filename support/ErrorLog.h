#pragma once

#include <exception>
#include <source_location>
#include <string_view>

// Failure descriptions go to the standard error stream, which the options page later points at
// the error log. Each description is written through at once, in CR LF ended lines, so that
// nothing is lost when the process ends abruptly.

/// Writes one failure description: its kind, its message and where it happened.
void logFailure(std::string_view kind, std::string_view message,
                std::source_location where = std::source_location::current());

/// Writes the description of a caught exception, named by its dynamic type.
void logFailure(const std::exception& failure,
                std::source_location where = std::source_location::current());
