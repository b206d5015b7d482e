#include "support/ReleaseVerifier.h"

#include <utility>

#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseStamp.h"

ReleaseVerifier::ReleaseVerifier(MinisignKey key) : key_(std::move(key)) {}

VerifiedRelease ReleaseVerifier::verify(std::string_view manifest,
                                        std::optional<std::string_view> signature,
                                        std::int64_t newestAccepted, std::string baseUrl) const {
    using Kind = ReleaseError::Kind;
    if (!signature || signature->empty()) {
        throw ReleaseError(Kind::missingSignature, "The update server has no signature (" +
                                                       std::string(releaseSignatureName) +
                                                       ") for its release manifest");
    }
    const MinisignSignature parsed = MinisignSignature::parse(*signature);
    if (parsed.keyId() != key_.id()) {
        throw ReleaseError(Kind::wrongKey, "The release manifest is signed with the key " +
                                               keyIdText(parsed.keyId()) +
                                               ", but this updater trusts only the key " +
                                               keyIdText(key_.id()));
    }
    if (!parsed.verifiesMessage(key_, manifest)) {
        throw ReleaseError(Kind::badSignature,
                           "The signature does not match the release manifest: the manifest "
                           "was changed after it was signed, or damaged on the way");
    }
    if (!parsed.verifiesTrustedComment(key_)) {
        throw ReleaseError(Kind::badSignature,
                           "The signature's trusted comment was changed after it was signed");
    }
    const auto stamp = parseReleaseStamp(parsed.trustedComment());
    if (!stamp) {
        throw ReleaseError(Kind::malformedSignature,
                           "The signature's trusted comment has no time stamp "
                           "(\"timestamp:\" and a whole number at its start): \"" +
                               parsed.trustedComment().substr(0, 80) + "\"");
    }
    if (*stamp < newestAccepted) {
        throw ReleaseError(Kind::olderRelease,
                           "The update server offers an older release (signed at time stamp " +
                               std::to_string(*stamp) + ") than one installed before (" +
                               std::to_string(newestAccepted) + ")");
    }
    return {ReleaseManifest(manifest, std::move(baseUrl)), *stamp, parsed.trustedComment()};
}
