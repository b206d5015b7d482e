#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
/// An open C stream, closed when it goes out of scope.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// Opens the file at `path` (UTF-8) with an fopen mode; null when that fails, with errno set.
/// A folder is never opened as a file.
FileHandle openFile(const std::string& path, const char* mode);

/// The file system's form of a UTF-8 path.
inline std::filesystem::path nativePath(const std::string& path) {
    return {std::u8string(path.begin(), path.end())};
}

/// The UTF-8 form of a file system path.
inline std::string utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}
