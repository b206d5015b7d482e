/*
 * Answers questions about files on disk through std::filesystem with error codes, so a missing or
 * unreadable path yields 0, false or nothing rather than an exception.
 */
#include "sections/LocalFiles.h"

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/FileHandle.h"

// Returns a default LocalFile when the path is missing or is not a regular file; on Windows it
// makes the two separate calls instead.
LocalFile localFile(const std::string& path) {
#ifdef _WIN32
    return {isFile(path), fileLength(path)};
#else
    // One system call where the two questions would take two: it is asked for every file.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return {true, static_cast<std::int64_t>(status.st_size)};
#endif
}

std::int64_t fileLength(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
    // A missing file sets the error, which maps to 0.
    return error ? 0 : static_cast<std::int64_t>(size);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error);
}

void makeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(nativePath(path), error);
}
