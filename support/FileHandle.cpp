#include "support/FileHandle.h"

#include <cerrno>

#ifdef _WIN32
#include <filesystem>
#include <string_view>
#include <system_error>
#else
#include <sys/stat.h>
#endif

FileHandle openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    try {
        const std::filesystem::path native(std::u8string(path.begin(), path.end()));
        const std::string_view narrowMode(mode);
        const std::wstring wideMode(narrowMode.begin(), narrowMode.end());
        return FileHandle(_wfopen(native.c_str(), wideMode.c_str()));
    } catch (const std::system_error&) {  // the path is not valid UTF-8
        errno = EINVAL;
        return nullptr;
    }
#else
    FileHandle file(std::fopen(path.c_str(), mode));
    struct stat status {};
    if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        // A folder opens for reading here, but every read of it fails.
        file.reset();
        errno = EISDIR;
    }
    return file;
#endif
}
