#pragma once

#include <optional>
#include <string>
#include <string_view>

/// A path that a section file or an archive names, relative to the install directory, in the
/// form the program uses: "/" between names ("\" counts as one too, since the server's files
/// are written for Windows), without "." and ".." steps, a trailing "/" kept. None when the path
/// would lead outside the install directory: an absolute path, a drive letter, a ".." that
/// climbs above the start, or a NUL character.
std::optional<std::string> confinedPath(std::string_view relative);
