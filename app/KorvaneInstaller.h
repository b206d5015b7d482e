#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RunContext.h"
#include "engine/TextArea.h"
#include "support/Download.h"

class InstallerGUI;
class ReleaseManifest;

/// The program's entry point and the holder of its process-wide state: the built-in
/// configuration, the wizard's run with its status console and install-notes area, and the
/// link to the wizard frame. Never instantiated.
class KorvaneInstaller {
  public:
    KorvaneInstaller() = delete;

    /// Block counter limit of `download`: its progress line is rewritten every FILTER + 1 blocks.
    static constexpr int FILTER = RunContext::FILTER;

    /// Builds the six pages in wizard order and the frame over them. The arguments are ignored.
    static void main(const std::vector<std::string>& args);

    /// The wizard frame; none until `main` has built it.
    static InstallerGUI* GUI();

    static std::string name();
    static std::string version();
    /// The server base URL; every file of the update server is this followed by its name.
    static std::string homeURL();
    /// Where the newest updater can be downloaded.
    static std::string latestURL();
    /// The install directory offered first.
    static std::string defaultDir();

    /// The wizard's run, made on first use with the built-in configuration; it lives as long
    /// as the program.
    static RunContext& run();
    /// The status console: progress and status lines of the whole run.
    static TextArea& status();
    /// The notes shown and saved after the installation.
    static TextArea& installnotes();

    /// Copies the file at `address` into `localFileName`, showing the progress on the last line
    /// of the status console (see RunContext::download).
    static void download(const std::string& address, const std::string& localFileName);
    /// The same, for a file that `limits` bound.
    static void download(const std::string& address, const std::string& localFileName,
                         const DownloadLimits& limits);

    /// Whether the program was built to trust a studio's key.
    static bool signedBuild();
    /// The release manifest that the options page checked; none before, and none in a build
    /// without a key.
    static std::shared_ptr<const ReleaseManifest> release();
    static void release(std::shared_ptr<const ReleaseManifest> manifest);

    /// Replaces the area's last line by `text`. Failures go to the error log; the area keeps
    /// what it holds at that moment.
    static void replaceline(TextArea& area, std::string_view text);
};
