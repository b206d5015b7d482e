/*
 * Maps the served folder to the URLs the updater fetches and answers questions about its files.
 * pathOf turns an address under the base URL into a confined path under the folder. local joins
 * such a path onto the folder. hasFile, releaseFiles and hash then read the disk.
 */
#include "publish/ServerTree.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/SafePath.h"
#include "support/FileHandle.h"
#include "support/ReleaseManifest.h"

namespace {

namespace fs = std::filesystem;

// generic_u8string uses "/" between names, and its bytes are copied unchanged into a std::string.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

}  // namespace

ServerTree::ServerTree(std::string folder, std::string baseUrl)
    : folder_(std::move(folder)), baseUrl_(std::move(baseUrl)) {}

std::optional<std::string> ServerTree::pathOf(const std::string& url) const {
    if (!url.starts_with(baseUrl_)) {
        return std::nullopt;
    }
    const std::string rest = url.substr(baseUrl_.size());
    // Queries, fragments and backslashes are refused, so that only plain file paths map onto the
    // folder.
    if (rest.find_first_of("?#\\") != std::string::npos) {
        return std::nullopt;
    }
    auto path = confinedPath(rest);
    // Paths that leave the folder are refused by confinedPath. An empty path or one ending in "/"
    // names a folder, not a file.
    if (!path || path->empty() || path->ends_with('/')) {
        return std::nullopt;
    }
    return path;
}

bool ServerTree::hasFile(const std::string& path) const {
    std::error_code error;
    // The error_code overload turns any failure into false instead of throwing.
    return fs::is_regular_file(nativePath(local(path)), error);
}

std::map<std::string, std::int64_t> ServerTree::releaseFiles() const {
    std::map<std::string, std::int64_t> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(nativePath(folder_), error);
    if (error) {
        throw ServerTreeError("cannot read the folder " + folder_ + ": " + error.message());
    }
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) {
            throw ServerTreeError("cannot read the folder " + folder_ + ": " + error.message());
        }
        if (!walk->is_regular_file(error)) {
            continue;
        }
        const std::string path = utf8(walk->path().lexically_relative(nativePath(folder_)));
        // The manifest, its signature and its ".new" copy are skipped, because a release cannot
        // list itself.
        if (path == releaseManifestName || path == releaseSignatureName ||
            path == std::string(releaseManifestName) + ".new") {
            continue;
        }
        files[path] = static_cast<std::int64_t>(walk->file_size(error));
    }
    return files;
}

std::optional<FileDigest> ServerTree::hash(const std::string& path,
                                           const std::function<void(std::size_t)>& advanced) const {
    const FileHandle file = openFile(local(path), "rb");
    if (!file) {
        return std::nullopt;
    }
    Sha256Stream hash;
    std::vector<char> block(std::size_t{256} * 1024);
    // fread returns 0 both at end of file and on failure; ferror tells the two apart below.
    while (const std::size_t got = std::fread(block.data(), 1, block.size(), file.get())) {
        hash.update(block.data(), got);
        advanced(got);
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return FileDigest{hash.size(), hash.digest()};
}
