/*
 * Fetches a release manifest and its signature into memory and has ReleaseVerifier check both
 * against the trusted key and the newest accepted time stamp. The short overload asks a single
 * host whose paths are listed under its own base, with no host after it. Fetch failures are
 * sorted: an unanswered host, or a transient failure when another host follows, passes on as
 * HttpError, while any other manifest failure becomes a missing-manifest ReleaseError.
 */
#include "engine/ReleaseCheck.h"

#include <chrono>
#include <optional>
#include <string_view>

#include "engine/MetadataLimits.h"
#include "support/HttpStream.h"
#include "support/MinisignKey.h"
#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseStamp.h"
#include "support/ReleaseVerifier.h"
#include "support/UserConfigFolder.h"

std::shared_ptr<const ReleaseManifest> checkRelease(const std::string& base,
                                                    const std::string& trustedKey,
                                                    const std::string& workingFolder) {
    return checkRelease(base, base, trustedKey, workingFolder, false);
}

std::shared_ptr<const ReleaseManifest> checkRelease(const std::string& base,
                                                    const std::string& listedBase,
                                                    const std::string& trustedKey,
                                                    const std::string& workingFolder,
                                                    bool nextHostFollows) {
    std::string manifest;
    try {
        manifest = fetchToMemory(base + std::string(releaseManifestName), ReleaseManifest::maxBytes,
                                 metadataDeadline());
    } catch (const HttpError& failure) {
        // A server that does not answer has refused nothing: that is for the caller to say.
        if (!failure.answered() || (nextHostFollows && failure.transient())) {
            throw;
        }
        // A host that answered with a refusal, or a last host whose transfer broke, counts as a
        // release without its manifest.
        throw ReleaseError(
            ReleaseError::Kind::missingManifest,
            std::string("the release manifest cannot be fetched: ") + failure.what());
    }
    std::optional<std::string> signature;
    try {
        signature = fetchToMemory(base + std::string(releaseSignatureName),
                                  MinisignSignature::maxFileBytes, metadataDeadline());
    } catch (const HttpError&) {
        // The verifier names a missing signature as such.
    }
    const ReleaseVerifier verifier(MinisignKey::parse(trustedKey));
    const ReleaseStamps stamps(workingFolder, userConfigFolder());
    VerifiedRelease release = verifier.verify(
        manifest, signature ? std::optional<std::string_view>(*signature) : std::nullopt,
        stamps.newest(), listedBase);
    // Reached only once verify has returned a release, so the stored newest stamp moves forward
    // only for a checked release.
    stamps.accept(release.stamp);
    return std::make_shared<const ReleaseManifest>(std::move(release.manifest));
}
