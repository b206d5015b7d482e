/*
 * Decides whether a release manifest and its minisign signature can be accepted, running the
 * checks in a fixed order. First the signature must be present, then it must carry the built-in
 * key's id, verify against the manifest, and verify over its trusted comment. Next the comment
 * must carry a time stamp that is no older than the newest one accepted. Only after all of that is
 * the manifest text parsed and its expiry compared with the clock. Every refusal throws a
 * ReleaseError whose kind tells the cases apart. `utcTimeText` renders times for the messages.
 */
#include "support/ReleaseVerifier.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseStamp.h"

namespace {

std::int64_t secondsSince1970() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string utcTimeText(std::int64_t seconds) {
    using namespace std::chrono;
    // Four-digit years only: other times are given as they stand.
    constexpr std::int64_t lastCalendarSecond = 253402300799;  // 9999-12-31 23:59:59
    // Negative times and times past the last four-digit year are not put into calendar form.
    if (seconds < 0 || seconds > lastCalendarSecond) {
        return std::to_string(seconds) + " seconds after 1970";
    }
    const sys_seconds time{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    // The time of day is the remainder after the whole days. For example, 90061 seconds is one day
    // plus 3661 seconds, which gives "1970-01-02 01:01:01 UTC".
    const hh_mm_ss clock{time - day};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

ReleaseVerifier::ReleaseVerifier(MinisignKey key) : key_(key) {}

VerifiedRelease ReleaseVerifier::verify(std::string_view manifest,
                                        std::optional<std::string_view> signature,
                                        std::int64_t newestAccepted, std::string baseUrl,
                                        std::optional<std::int64_t> now) const {
    using Kind = ReleaseError::Kind;
    // An empty signature is refused the same way as a missing one.
    if (!signature || signature->empty()) {
        throw ReleaseError(Kind::missingSignature, "The update server has no signature (" +
                                                       std::string(releaseSignatureName) +
                                                       ") for its release manifest");
    }
    const MinisignSignature parsed = MinisignSignature::parse(*signature);
    // The key ids are compared before any cryptographic check, so a manifest signed with another
    // key is reported as wrongKey and not as badSignature.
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
    // The stamp is taken from the trusted comment only after that comment's own signature has
    // checked out.
    const auto stamp = parseReleaseStamp(parsed.trustedComment());
    if (!stamp) {
        throw ReleaseError(Kind::malformedSignature,
                           "The signature's trusted comment has no time stamp "
                           "(\"timestamp:\" and a whole number at its start): \"" +
                               parsed.trustedComment().substr(0, 80) + "\"");
    }
    // An equal stamp passes, so the release already accepted can be installed again; only a
    // strictly older one is refused.
    if (*stamp < newestAccepted) {
        throw ReleaseError(Kind::olderRelease,
                           "The update server offers an older release (signed at time stamp " +
                               std::to_string(*stamp) + ") than one installed before (" +
                               std::to_string(newestAccepted) + ")");
    }
    // The text is parsed only after its signature has passed. A malformed text throws
    // malformedManifest from the ReleaseManifest constructor.
    ReleaseManifest release(manifest, std::move(baseUrl));
    const std::int64_t time = now ? *now : secondsSince1970();
    // The release counts as expired from the very second named: with "expires 1000" and a time of
    // 1000, it is refused.
    if (release.expires() && *release.expires() <= time) {
        throw ReleaseError(Kind::expiredRelease,
                           "The release on the update server expired on " +
                               utcTimeText(*release.expires()) +
                               ": the studio must publish it again (its manifest says \"expires " +
                               std::to_string(*release.expires()) + "\")");
    }
    // The stamp is returned so that the caller can keep it as accepted.
    return {std::move(release), *stamp, parsed.trustedComment()};
}
