/*
 * Implements the installer's process-wide statics: build-time names and URLs, function-local text
 * areas, a mutex-guarded release manifest, and downloads that report to the status console.
 * download asks contentCheck for a per-file check, which exists only in a signed build after a
 * manifest has been stored. Without a stored manifest, a signed build leaves an empty local file
 * and logs the refusal. Download and line-rewrite failures derived from std::exception are logged
 * rather than thrown.
 */
#include "app/KorvaneInstaller.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "app/DefaultDir.h"
#include "app/ServerHost.h"
#include "app/TrustedKey.h"
#include "support/ContentCheck.h"
#include "support/Download.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"
#include "support/ReleaseManifest.h"

namespace {

/// Keeps one line of the status console up to date with a download of a wizard file.
class StatusLineProgress : public DownloadProgress {
  public:
    explicit StatusLineProgress(std::string localFileName) : file_(std::move(localFileName)) {}

    // Rewrites the console's last line instead of appending, so each file keeps a single line
    // however often progress is reported.
    void advanced(std::int64_t total, int percent) override {
        KorvaneInstaller::replaceline(KorvaneInstaller::status(),
                                      "Downloading: " + file_ + "\t " + std::to_string(percent) +
                                          "% Done" + "\t " + kilobytesText(total) + " KB");
    }

    void finished(std::int64_t total) override {
        // Ends with a line feed, so that later output starts on a line of its own.
        KorvaneInstaller::replaceline(
            KorvaneInstaller::status(),
            "Downloaded: " + file_ + "\t\t" + kilobytesText(total) + " KB\n");
    }

  private:
    std::string file_;
};

}  // namespace

std::unique_ptr<WizardFrame>& KorvaneInstaller::frameSlot() {
    // Never destroyed before the process ends: the frame lives as long as the program.
    static std::unique_ptr<WizardFrame> frame;
    return frame;
}

WizardFrame* KorvaneInstaller::GUI() {
    return frameSlot().get();
}

std::string KorvaneInstaller::name() {
    return "Vestrahold Demo Updater";
}

std::string KorvaneInstaller::version() {
    return UPDATER_VERSION_STRING;
}

std::string KorvaneInstaller::homeURL() {
    return serverUrl();
}

std::string KorvaneInstaller::latestURL() {
    return homeURL() + "VsthDemoUpdater.zip";
}

std::string KorvaneInstaller::defaultDir() {
    return defaultInstallDir();
}

TextArea& KorvaneInstaller::status() {
    // Function-local statics are built on first use, thread-safely, and live until the process
    // ends.
    static TextArea area;
    return area;
}

TextArea& KorvaneInstaller::installnotes() {
    static TextArea area;
    return area;
}

void KorvaneInstaller::download(const std::string& address, const std::string& localFileName) {
    download(address, localFileName, DownloadLimits{});
}

void KorvaneInstaller::download(const std::string& address, const std::string& localFileName,
                                const DownloadLimits& limits) {
    // Declared outside the try so downloadFile can report through it; the local file name labels
    // the console line.
    StatusLineProgress progress(localFileName);
    try {
        std::optional<ContentCheck> check;
        try {
            // In an unsigned build this is empty, and the file is downloaded without checking.
            check = contentCheck(address);
        } catch (const UnverifiedContent&) {
            // Left empty, as a refused download leaves it: nothing of it is read.
            openFile(localFileName, "wb");
            throw;
        }
        // Passes the check or null, so bytes are verified only when a check exists.
        downloadFile(address, localFileName, FILTER, progress, limits, check ? &*check : nullptr);
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
}

std::optional<ContentCheck> KorvaneInstaller::contentCheck(const std::string& address) {
    // An empty built-in key means nothing is verified.
    if (!signedBuild()) {
        return std::nullopt;
    }
    const std::shared_ptr<const ReleaseManifest> manifest = release();
    // A signed build refuses every download until a manifest has been stored through
    // release(manifest).
    if (!manifest) {
        throw UnverifiedContent(address + ": no checked release vouches for it yet");
    }
    return ContentCheck::forFile(*manifest, address);
}

bool KorvaneInstaller::signedBuild() {
    return !trustedKey().empty();
}

namespace {

// The mutex and the manifest sit together, so the getter and the setter never race on the
// shared_ptr.
struct ReleaseSlot {
    std::mutex lock;
    std::shared_ptr<const ReleaseManifest> manifest;
};

ReleaseSlot& releaseSlot() {
    static ReleaseSlot slot;
    return slot;
}

}  // namespace

std::shared_ptr<const ReleaseManifest> KorvaneInstaller::release() {
    ReleaseSlot& slot = releaseSlot();
    const std::lock_guard lock(slot.lock);
    // Returns a copy of the shared_ptr, so the caller keeps its manifest alive even if another one
    // replaces it.
    return slot.manifest;
}

void KorvaneInstaller::release(std::shared_ptr<const ReleaseManifest> manifest) {
    ReleaseSlot& slot = releaseSlot();
    const std::lock_guard lock(slot.lock);
    slot.manifest = std::move(manifest);
}

void KorvaneInstaller::replaceline(TextArea& area, std::string_view text) {
    try {
        // Failures are logged, not rethrown, so a failing console rewrite does not end the
        // caller's download.
        area.replaceLastLine(text);
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
}
