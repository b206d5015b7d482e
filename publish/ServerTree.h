#pragma once

#include <optional>
#include <string>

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

  private:
    std::string folder_;
    std::string baseUrl_;
};
