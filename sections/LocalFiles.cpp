#include "sections/LocalFiles.h"

#include <filesystem>
#include <system_error>

#include "support/FileHandle.h"

std::int64_t fileLength(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(path), error);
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
