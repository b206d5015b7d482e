#include "app/KorvaneInstaller.h"

#include <exception>
#include <utility>

#include "app/BuiltInConfig.h"
#include "support/ErrorLog.h"

std::string KorvaneInstaller::name() {
    return run().config().name;
}

std::string KorvaneInstaller::version() {
    return run().config().version;
}

std::string KorvaneInstaller::homeURL() {
    return run().config().homeURL;
}

std::string KorvaneInstaller::latestURL() {
    return run().config().latestURL();
}

std::string KorvaneInstaller::defaultDir() {
    return run().config().defaultDir;
}

RunContext& KorvaneInstaller::run() {
    // Made before the frame, so that it goes after it.
    static RunContext program(builtInConfig());
    return program;
}

TextArea& KorvaneInstaller::status() {
    return run().status();
}

TextArea& KorvaneInstaller::installnotes() {
    return run().notes();
}

void KorvaneInstaller::download(const std::string& address, const std::string& localFileName) {
    run().download(address, localFileName);
}

void KorvaneInstaller::download(const std::string& address, const std::string& localFileName,
                                const DownloadLimits& limits) {
    run().download(address, localFileName, limits);
}

bool KorvaneInstaller::signedBuild() {
    return run().config().signedBuild();
}

std::shared_ptr<const ReleaseManifest> KorvaneInstaller::release() {
    return run().release();
}

void KorvaneInstaller::release(std::shared_ptr<const ReleaseManifest> manifest) {
    run().release(std::move(manifest));
}

void KorvaneInstaller::replaceline(TextArea& area, std::string_view text) {
    try {
        area.replaceLastLine(text);
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
}
