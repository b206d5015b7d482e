#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "publish/Findings.h"
#include "support/MinisignKey.h"

/// What a check of a server tree found, and what it looked at.
struct TreeReport {
    Findings findings;
    std::size_t sectionFiles = 0;
    /// The plain files and archives in the tree that the section files name.
    std::size_t files = 0;
    std::size_t archives = 0;
    /// What the release check found of the manifest ("no manifest", ...).
    std::string release;
};

/// "4 section files, 37 files, 2 archives, manifest signed by key ID ...: 0 errors, 1 warning"
std::string summaryLine(const TreeReport& report);

/// Checks a whole server tree as the updater would read it: the fixed files at the base URL,
/// the section list filenames.txt, every section file it names that lies in the tree, and the
/// signed release (manifest and signature) when there is one.
class ServerTreeChecker {
  public:
    /// `folder` is served at `baseUrl` (which ends with "/"); `key` is the studio's minisign
    /// public key, when given.
    ServerTreeChecker(std::string folder, std::string baseUrl,
                      std::optional<MinisignKey> key = std::nullopt);

    /// Draws a progress bar on `progress` while it hashes files, when that is a terminal.
    TreeReport check(std::FILE* progress) const;

  private:
    void checkSections(TreeReport& report) const;

    std::string folder_;
    std::string baseUrl_;
    std::optional<MinisignKey> key_;
};
