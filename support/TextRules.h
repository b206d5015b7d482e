#pragma once

#include <string_view>

/// Whether `text` is valid UTF-8 without control characters (C0, DEL and C1): text that can
/// stand on one line of a listing and means the same to every reader.
bool isPrintableUtf8(std::string_view text);
