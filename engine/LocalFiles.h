#pragma once

#include <cstdint>
#include <string>

/// What one look at the file at `path` (UTF-8) tells.
struct LocalFile {
    /// Whether it is a regular file.
    bool regular = false;
    /// Its length, 0 when it is missing, unreadable or not a regular file.
    std::int64_t length = 0;
};
LocalFile localFile(const std::string& path);

/// The length of the file at `path` (UTF-8), 0 when it is missing or unreadable.
std::int64_t fileLength(const std::string& path);
/// Whether `path` names a regular file.
bool isFile(const std::string& path);
/// Makes one folder level; a folder that exists already, or cannot be made, is passed over.
void makeFolder(const std::string& path);

/// Why the folder `path` (UTF-8, ending with a separator) cannot take an installation: it
/// cannot be written (a file made there and removed again), or its volume has less than
/// `reserve` bytes free. Empty when it can.
std::string folderProblem(const std::string& path, std::int64_t reserve);
