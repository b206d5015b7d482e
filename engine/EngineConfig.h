#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The program's name: the window's and the dialogs' title.
inline constexpr std::string_view programName = "Vestrahold Demo Updater";

/// The program's built-in configuration as the engine uses it. The front end that starts a
/// run hands it in: the engine reads no build setting of its own.
struct EngineConfig {
    std::string name{programName};
    /// The updater's own version string, compared with the server's version file.
    std::string version;
    /// The server base URL, ending with "/": every file of the update server is this followed
    /// by its name.
    std::string homeURL;
    /// Further base URLs that serve the same files, tried in order when the one before does
    /// not answer or fails in the middle of a file; none for one server.
    std::vector<std::string> mirrorURLs;
    /// The studio's minisign public key (the base64 line "RW..."); empty for an unsigned server.
    std::string trustedKey;
    /// The install directory offered before one is chosen, ending with a separator.
    std::string defaultDir;

    /// Where the newest updater can be downloaded.
    std::string latestURL() const { return homeURL + "VsthDemoUpdater.zip"; }
    /// Whether every byte used must be vouched for by a release signed with the studio's key.
    bool signedBuild() const { return !trustedKey.empty(); }
};
