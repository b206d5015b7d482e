#pragma once

#include <string_view>

/// Writes one diagnostic line to the standard output and flushes it, so that the line is there
/// even when the process ends at once afterwards.
void printLine(std::string_view line);
