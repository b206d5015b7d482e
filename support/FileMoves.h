#pragma once

#include <string>
#include <system_error>

/// Puts `from` in the place of `to` in one step, replacing a file that is there: a reader
/// sees either the old file or the new one, never a mix. Paths are UTF-8.
std::error_code replaceFile(const std::string& from, const std::string& to);

/// Renames `from` to `to` only when nothing is called `to` yet, as a rename does on Windows:
/// an existing file, a backup made by an earlier run for instance, is never replaced.
std::error_code renameNoReplace(const std::string& from, const std::string& to);
