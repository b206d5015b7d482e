#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

/// Makes the folder `path` (UTF-8) with every missing folder above it; why it could not, or empty
/// when it exists now.
std::string makeFolders(const std::string& path);

/// The name of the file that `folderProblem` makes and removes again to see whether a folder
/// can be written.
inline constexpr std::string_view writeProbeName = ".vsth-write-test";
/// Why the folder `path` (UTF-8, ending with a separator) cannot take an installation: it
/// cannot be written (a file made there and removed again), or its volume has less than
/// `reserve` bytes free. Empty when it can.
std::string folderProblem(const std::string& path, std::int64_t reserve);
/// The bytes free for the user on the volume of `path` (UTF-8); none when it cannot be asked.
std::optional<std::int64_t> freeSpace(const std::string& path);
