#pragma once

#include <cstdint>
#include <string>

/// The length of the file at `path` (UTF-8), 0 when it is missing or unreadable.
std::int64_t fileLength(const std::string& path);
/// Whether `path` names a regular file.
bool isFile(const std::string& path);
/// Makes one folder level; a folder that exists already, or cannot be made, is passed over.
void makeFolder(const std::string& path);
