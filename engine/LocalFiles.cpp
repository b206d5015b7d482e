/*
 * Answers questions about local files and folders for UTF-8 paths, mostly through std::filesystem
 * with error codes instead of exceptions, so a failure becomes a default value or a message.
 * folderProblem tests a folder by writing one byte to a probe file and removing it, then compares
 * the volume's free space with a reserve.
 */
#include "engine/LocalFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/FileHandle.h"

LocalFile localFile(const std::string& path) {
#ifdef _WIN32
    return {isFile(path), fileLength(path)};
#else
    // One system call where the two questions would take two: it is asked for every file.
    struct stat status {};
    // A failed stat and anything that is not a regular file, such as a folder, both give the
    // default: not regular, length 0.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return {true, static_cast<std::int64_t>(status.st_size)};
#endif
}

std::int64_t fileLength(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
    // A missing file and an empty one both come back as 0.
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

std::string makeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(nativePath(path), error);
    if (error) {
        return error.message();
    }
    // Checked even when no error was reported, so that an existing file of that name is not taken
    // for the folder.
    if (!std::filesystem::is_directory(nativePath(path), error)) {
        return "a file has that name";
    }
    return {};
}

std::string folderProblem(const std::string& path, std::int64_t reserve) {
    const std::string probe = path + std::string(writeProbeName);
    int failed = 0;
    {
        const FileHandle file = openFile(probe, "wb");
        if (!file) {
            return "it cannot be written: " + std::generic_category().message(errno);
        }
        if (std::fputc('x', file.get()) == EOF || std::fflush(file.get()) != 0) {
            // errno is kept at once, because the end of the handle's scope and the removal below
            // may change it.
            failed = errno;
        }
    }
    std::error_code error;
    std::filesystem::remove(nativePath(probe), error);
    if (failed != 0) {
        return "it cannot be written: " + std::generic_category().message(failed);
    }
    const std::filesystem::space_info space = std::filesystem::space(nativePath(path), error);
    if (!error && space.available < static_cast<std::uintmax_t>(reserve)) {
        // Shifting by 20 gives whole MiB, rounded down: 3,670,016 bytes free shows as 3 MiB.
        return "its disk is full: " + std::to_string(space.available >> 20U) +
               " MiB free, and the updater keeps " + std::to_string(reserve >> 20) + " MiB free";
    }
    return {};
}

std::optional<std::int64_t> freeSpace(const std::string& path) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(nativePath(path), error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(space.available);
}
