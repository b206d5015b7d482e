#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/TextArea.h"
#include "app/WizardFrame.h"
#include "support/ContentCheck.h"
#include "support/Download.h"

class ReleaseManifest;

/// The program's entry point and the holder of its process-wide state: the built-in
/// configuration, the status console, the install-notes area and the link to the wizard frame.
/// Never instantiated.
class KorvaneInstaller {
  public:
    KorvaneInstaller() = delete;

    /// Block counter limit of `download`: its progress line is rewritten every FILTER + 1 blocks.
    static constexpr int FILTER = 1024;

    /// Builds the six pages in wizard order and the frame over them. The arguments are ignored.
    static void main(const std::vector<std::string>& args);

    /// The wizard frame; none until `main` has built it.
    static WizardFrame* GUI();

    static std::string name();
    static std::string version();
    /// The server base URL; every file of the update server is this followed by its name.
    static std::string homeURL();
    /// Where the newest updater can be downloaded.
    static std::string latestURL();
    /// The install directory offered first.
    static std::string defaultDir();

    /// The status console: progress and status lines of the whole run.
    static TextArea& status();
    /// The notes shown and saved after the installation.
    static TextArea& installnotes();

    /// Copies the file at `address` into `localFileName`, showing the progress on the last line
    /// of the status console. A failure is described in the error log; the local file then
    /// holds what arrived before it. In a signed build the file must be the one the checked
    /// release lists; otherwise nothing of it is kept.
    static void download(const std::string& address, const std::string& localFileName);
    /// The same, for a file that `limits` bound.
    static void download(const std::string& address, const std::string& localFileName,
                         const DownloadLimits& limits);

    /// The check that the bytes of the server's file at `address` must pass: none in a build
    /// that trusts no key. Throws UnverifiedContent when no checked release lists the file.
    static std::optional<ContentCheck> contentCheck(const std::string& address);

    /// Whether the program was built to trust a studio's key: every byte it uses must then be
    /// vouched for by a release manifest signed with that key.
    static bool signedBuild();
    /// The release manifest that the options page checked against the key; none before, and
    /// none in a build without a key. May be asked from any thread.
    static std::shared_ptr<const ReleaseManifest> release();
    static void release(std::shared_ptr<const ReleaseManifest> manifest);

    /// Replaces the area's last line by `text`. Failures go to the error log; the area keeps
    /// what it holds at that moment.
    static void replaceline(TextArea& area, std::string_view text);

  private:
    static std::unique_ptr<WizardFrame>& frameSlot();
};
