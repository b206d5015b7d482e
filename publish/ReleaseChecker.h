#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "publish/Findings.h"
#include "publish/ServerTree.h"
#include "support/MinisignKey.h"

/// Checks a server tree's signed release as a signed updater would meet it: the release
/// manifest readable, listing exactly the files served with their sizes and SHA-256, not
/// expired, and signed, with the studio's public key when it is given.
class ReleaseChecker {
  public:
    /// `baseUrl` (ending with "/") is where the tree is served; `key` is the studio's public
    /// key, when given: then the signature itself is verified.
    ReleaseChecker(const ServerTree& tree, std::string baseUrl, std::optional<MinisignKey> key);

    /// Checks into `findings`, with a progress bar on `progress` while files are hashed when
    /// that is a terminal, and says in a few words what it found: "no manifest", "manifest not
    /// signed", "manifest signed by key ID ...".
    std::string check(Findings& findings, std::FILE* progress) const;

  private:
    /// Compares the manifest's records with the files served.
    void compare(const std::string& records, std::size_t removedLine, Findings& findings,
                 std::FILE* progress) const;
    /// Checks the signature of `manifest`; returns what the summary says of it.
    std::string signature(const std::string& manifest, Findings& findings) const;

    const ServerTree& tree_;
    std::string baseUrl_;
    std::optional<MinisignKey> key_;
};
