#pragma once

#include <string>
#include <system_error>
#include <vector>

/// Puts `from` in the place of `to` in one step, replacing a file that is there: a reader
/// sees either the old file or the new one, never a mix. Paths are UTF-8.
std::error_code replaceFile(const std::string& from, const std::string& to);

/// Renames `from` to `to` only when nothing is called `to` yet, as a rename does on Windows:
/// an existing file, a backup made by an earlier run for instance, is never replaced.
std::error_code renameNoReplace(const std::string& from, const std::string& to);

/// Makes what was written to the files `paths` (UTF-8), and their names, survive a power cut:
/// on Linux one flush of the whole volume that holds `volume` (a folder), which costs one call
/// however many files there are; on Windows, where no such call serves a program without
/// administrator rights, each file's buffers are flushed.
std::error_code flushToDisk(const std::string& volume, const std::vector<std::string>& paths);

/// Makes the entries of `folder` (files made, renamed or removed in it) survive a power cut.
/// On Windows the moves of this program are written through already: nothing to do.
std::error_code flushFolder(const std::string& folder);

/// Removes the file `path` so that the removal survives a power cut. On Windows, where a
/// deletion cannot be written through, the file is first moved aside with write-through; what
/// is left under that name (`path` + ".gone") is removed by the next call for the same path.
std::error_code removeDurably(const std::string& path);

/// Whether another program holds the file `path` open so that it cannot be replaced or removed
/// now: a game that is running, on Windows. Never on Linux, where an open file can be.
bool heldByAnotherProgram(const std::string& path);
