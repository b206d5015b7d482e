#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Whether `text` is valid UTF-8 without control characters (C0, DEL and C1): text that can
/// stand on one line of a listing and means the same to every reader.
bool isPrintableUtf8(std::string_view text);

/// The fields of `line` between each `separator`: one more than the separators it holds.
std::vector<std::string> fieldsOf(std::string_view line, char separator);
