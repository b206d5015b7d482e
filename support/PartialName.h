#pragma once

#include <string_view>

// The temporary names under which a file's next content waits until it is put in place: hidden
// on Linux by the prefix, and told from anything a server names by the suffix. A file being
// written, or written and waiting for its section to be committed, has the first suffix; a
// file's content that a section moves to another name (a copy or a second link of it) waits
// under the second.
inline constexpr std::string_view partialPrefix = ".";
inline constexpr std::string_view partialSuffix = ".vsth-partial";
inline constexpr std::string_view movedSuffix = ".vsth-moved";

/// Whether a file name is one of those temporary names.
inline bool isPartialName(std::string_view name) {
    const auto hasSuffix = [name](std::string_view suffix) {
        return name.size() > partialPrefix.size() + suffix.size() &&
               name.starts_with(partialPrefix) && name.ends_with(suffix);
    };
    return hasSuffix(partialSuffix) || hasSuffix(movedSuffix);
}
