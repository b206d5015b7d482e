#include "publish/ServerTree.h"

#include <filesystem>
#include <system_error>

#include "engine/SafePath.h"
#include "support/FileHandle.h"

ServerTree::ServerTree(std::string folder, std::string baseUrl)
    : folder_(std::move(folder)), baseUrl_(std::move(baseUrl)) {}

std::optional<std::string> ServerTree::pathOf(const std::string& url) const {
    if (!url.starts_with(baseUrl_)) {
        return std::nullopt;
    }
    const std::string rest = url.substr(baseUrl_.size());
    if (rest.find_first_of("?#\\") != std::string::npos) {
        return std::nullopt;
    }
    const auto path = confinedPath(rest);
    if (!path || path->empty() || path->ends_with('/')) {
        return std::nullopt;
    }
    return path;
}

bool ServerTree::hasFile(const std::string& path) const {
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(local(path)), error);
}
