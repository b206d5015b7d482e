#pragma once

#include <string>

#include "publish/Findings.h"

/// Checks a whole server tree as the updater would read it: the fixed files at the base URL,
/// the section list filenames.txt, and every section file it names that lies in the tree.
class ServerTreeChecker {
  public:
    /// `folder` is served at `baseUrl` (which ends with "/").
    ServerTreeChecker(std::string folder, std::string baseUrl);

    Findings check() const;

  private:
    std::string folder_;
    std::string baseUrl_;
};
