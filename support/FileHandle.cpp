#include "support/FileHandle.h"

#include <cerrno>
#include <cstring>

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
    // A folder opens for reading only, and then every read of it fails; a write mode refuses it.
    const bool readOnly = mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
    if (file && readOnly && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    return file;
#endif
}
