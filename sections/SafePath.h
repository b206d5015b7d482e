#pragma once

#include <optional>
#include <string>
#include <string_view>

/// A path that a section file or an archive names, relative to the install directory, in the
/// form the program uses: "/" between names ("\" counts as one too, since the server's files
/// are written for Windows), without "." and ".." steps, a trailing "/" kept. None when the path
/// would lead outside the install directory: an absolute path, a drive letter, a ".." that
/// climbs above the start, or a NUL character; on Windows also a name that Windows reads as
/// something else (a device such as CON or NUL, a file's stream "a:b", a name ending in a dot
/// or a space).
std::optional<std::string> confinedPath(std::string_view relative);
