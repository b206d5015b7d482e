/*
 * Carries out the durable file operations once for Windows and once for Linux, each branch
 * defining the same six functions. Each function reports failure as a std::error_code: Win32
 * errors in the system category, errno values in the generic one. Windows relies on write-through
 * moves and per-file flushes, so flushFolder does nothing there; Linux syncs the volume or the
 * parent folder after a change.
 */
#include "support/FileMoves.h"

#include <cerrno>
#include <filesystem>

#include "support/FileHandle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#endif

#ifdef _WIN32

namespace {

// Reads the thread's last Win32 error, so it must run before another API call can overwrite it.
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

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, which is the no-replace rule
// itself.
std::error_code renameNoReplace(const std::string& from, const std::string& to) {
    if (MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH) ==
        0) {
        return lastError();
    }
    return {};
}

std::error_code flushToDisk(const std::string& /*volume*/, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // Each file is opened with write access for FlushFileBuffers; the first file that cannot
        // be opened or flushed ends the loop with its error, and later paths stay unflushed.
        const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return lastError();
        }
        const bool flushed = FlushFileBuffers(file) != 0;
        const std::error_code error = flushed ? std::error_code() : lastError();
        CloseHandle(file);
        if (error) {
            return error;
        }
    }
    return {};
}

std::error_code flushFolder(const std::string& /*folder*/) {
    return {};
}

bool heldByAnotherProgram(const std::string& path) {
    // Opening for deletion with every kind of sharing fails only for a file that another handle
    // holds without letting it be deleted.
    const HANDLE file = CreateFileW(nativePath(path).c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Any other failure, a missing file for instance, is not a hold and gives false;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

std::error_code removeDurably(const std::string& path) {
    // A leftover .gone file from an earlier call is deleted first; the written-through move then
    // leaves the file either at `path` or under the .gone name after a crash. A missing `path`
    // counts as already removed.
    const std::string gone = path + ".gone";
    DeleteFileW(nativePath(gone).c_str());
    if (MoveFileExW(nativePath(path).c_str(), nativePath(gone).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? std::error_code() : lastError();
    }
    DeleteFileW(nativePath(gone).c_str());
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
    // RENAME_NOREPLACE fails with EEXIST when `to` exists; only EINVAL or ENOSYS, a kernel or file
    // system without the flag, leads to the fallback.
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
    // A folder cannot be hard-linked, so the target is checked first; symlink_status makes even a
    // dangling symbolic link at `to` count as existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
        return std::make_error_code(std::errc::file_exists);
    }
    std::filesystem::rename(from, to, error);
    return error;
}

namespace {

// An open descriptor of a folder, closed when it goes.
class FolderHandle {
  public:
    // An empty name stands for the current folder; O_DIRECTORY makes the open fail for anything
    // but a folder, leaving fd_ negative.
    explicit FolderHandle(const std::string& folder)
        : fd_(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~FolderHandle() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code flushToDisk(const std::string& volume, const std::vector<std::string>& /*paths*/) {
    const FolderHandle folder(volume);
    if (folder.get() < 0 || syncfs(folder.get()) != 0) {
        return lastError();
    }
    return {};
}

std::error_code flushFolder(const std::string& folder) {
    const FolderHandle handle(folder);
    if (handle.get() < 0 || fsync(handle.get()) != 0) {
        return lastError();
    }
    return {};
}

bool heldByAnotherProgram(const std::string& /*path*/) {
    return false;
}

std::error_code removeDurably(const std::string& path) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return lastError();
    }
    const std::size_t slash = path.find_last_of('/');
    // The parent folder is synced so the unlink is durable: for "mods/a.zip" that is "mods/", and
    // a name without a slash syncs the current folder.
    return flushFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

#endif
