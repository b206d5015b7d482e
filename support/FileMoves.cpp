#include "support/FileMoves.h"

#include <cerrno>
#include <filesystem>

#include "support/FileHandle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

std::error_code lastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace

std::error_code replaceFile(const std::string& from, const std::string& to) {
    // Write-through: the move is on disk when the call returns, as a rename is after a crash.
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return lastError();
    }
    return {};
}

std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH) ==
        0) {
        return lastError();
    }
    return {};
}

#else

std::error_code replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return {errno, std::generic_category()};
    }
    // A file system without the flag: a hard link fails on an existing target just the same.
    std::error_code error;
    if (!std::filesystem::is_directory(from, error)) {
        if (link(from.c_str(), to.c_str()) != 0) {
            return {errno, std::generic_category()};
        }
        if (unlink(from.c_str()) != 0) {
            return {errno, std::generic_category()};
        }
        return {};
    }
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::filesystem::rename(from, to, error);
    return error;
}

#endif
