#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/Sha256Stream.h"

/// A server folder that cannot be read.
class ServerTreeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The server folder as the updater sees it over HTTP: addresses under the server base URL
/// are files under the folder; every other address is elsewhere.
class ServerTree {
  public:
    /// `baseUrl` ends with "/".
    ServerTree(std::string folder, std::string baseUrl);

    /// The path under the folder of the file at `url`; none for an address elsewhere, or one
    /// that does not name a file path (".." steps, a query).
    std::optional<std::string> pathOf(const std::string& url) const;
    /// The local file at a path under the folder.
    std::string local(const std::string& path) const { return folder_ + "/" + path; }
    /// Whether a path under the folder is a regular file.
    bool hasFile(const std::string& path) const;

    /// Every regular file under the folder but the release manifest, its signature and the
    /// manifest's temporary copy: what a release lists. By path under the folder ("/" between
    /// names, UTF-8), with its size. Throws ServerTreeError.
    std::map<std::string, std::int64_t> releaseFiles() const;
    /// The size and SHA-256 of the file at a path under the folder; `advanced` hears of every
    /// block read, with its size. None when it cannot be read.
    std::optional<FileDigest> hash(const std::string& path,
                                   const std::function<void(std::size_t)>& advanced) const;

  private:
    std::string folder_;
    std::string baseUrl_;
};
