#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Line handling shared by the readers of minisign's key and signature files.

/// The lines of `text`, each without its LF or CR LF; a last line without a line end counts.
/// None when the text holds more than `maxLines` lines.
std::optional<std::vector<std::string_view>> minisignLines(std::string_view text,
                                                           std::size_t maxLines);

/// The line's text after `prefix`, or none when it does not start with it.
std::optional<std::string_view> afterPrefix(std::string_view line, std::string_view prefix);
