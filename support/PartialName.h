#pragma once

#include <string_view>

// The temporary name under which a file is written until it is complete: hidden on Linux by
// the prefix, and told from anything a server names by the suffix.
inline constexpr std::string_view partialPrefix = ".";
inline constexpr std::string_view partialSuffix = ".vsth-partial";

/// Whether a file name is such a temporary name.
inline bool isPartialName(std::string_view name) {
    return name.size() > partialPrefix.size() + partialSuffix.size() &&
           name.starts_with(partialPrefix) && name.ends_with(partialSuffix);
}
