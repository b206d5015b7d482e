/*
 * Checks a served release against its manifest and signature, records each problem in Findings,
 * and returns a one-line summary. check() reads the manifest with a size cap and reports on its
 * expires line. It then hands the remaining records to compare(), which parses them as the updater
 * would and hashes every listed file whose size matches in the server folder. Finally it passes
 * the full text, expires line included, to signature(). signature() checks the minisign file's
 * trusted comment and, given a public key, verifies the signature against the manifest; without a
 * key it can only compare modification times.
 */
#include "publish/ReleaseChecker.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>

#include "publish/ManifestExpiry.h"
#include "publish/ProgressMeter.h"
#include "support/FileHandle.h"
#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseStamp.h"

namespace {

namespace fs = std::filesystem;

const std::string manifestName(releaseManifestName);
const std::string signatureName(releaseSignatureName);
const std::string writeAgain = "write the manifest again and sign it";

// Releases that expire sooner than this are worth a warning.
constexpr std::int64_t soonSeconds = std::int64_t{7} * 24 * 60 * 60;

// Reads at most limit + 1 bytes, so a result longer than `limit` proves the file too large without
// reading all of it. A short file sets eof and fail, which are expected; only bad() counts as a
// read error.
std::optional<std::string> readSmall(const std::string& path, std::size_t limit) {
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    text.resize(limit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        return std::nullopt;
    }
    return text;
}

// The reader says "...: line N: why"; the finding takes the line apart, counted in the file as
// it is (with the expires line, which was taken out before reading).
Findings::Finding malformed(const std::string& what, std::size_t removedLine) {
    const std::string marker = ": line ";
    const std::size_t at = what.find(marker);
    const std::size_t colon = at == std::string::npos ? at : what.find(": ", at + marker.size());
    if (colon == std::string::npos) {
        // When the message has no "line N", the finding is on the file as a whole and keeps the
        // reader's full text.
        return {Findings::Severity::error, manifestName, 0, what};
    }
    std::size_t line = std::stoul(what.substr(at + marker.size(), colon - at - marker.size()));
    if (removedLine > 0 && line >= removedLine) {
        ++line;
    }
    return {Findings::Severity::error, manifestName, line,
            "the updater cannot read it: " + what.substr(colon + 2)};
}

// What the manifest lists of a file against what the file is.
std::string outOfDate(const std::string& listed, const std::string& found) {
    return "release.manifest lists " + listed + ", the file has " + found +
           ": signed updaters refuse it; " + writeAgain;
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ReleaseChecker::ReleaseChecker(const ServerTree& tree, std::string baseUrl,
                               std::optional<MinisignKey> key)
    : tree_(tree), baseUrl_(std::move(baseUrl)), key_(key) {}

std::string ReleaseChecker::check(Findings& findings, std::FILE* progress) const {
    const bool hasManifest = tree_.hasFile(manifestName);
    if (!hasManifest) {
        // Without a manifest there is nothing to compare; only a stray signature is worth an
        // error.
        if (tree_.hasFile(signatureName)) {
            findings.error(signatureName, 0,
                           "a signature without " + manifestName +
                               " next to it: a signed "
                               "updater refuses the release");
        }
        return "no manifest";
    }
    const auto text = readSmall(tree_.local(manifestName), ReleaseManifest::maxBytes);
    if (!text) {
        findings.error(manifestName, 0, "cannot be read");
        return "manifest not read";
    }
    // When the file is too large, the records are not compared, but the signature is still checked
    // below.
    if (text->size() > ReleaseManifest::maxBytes) {
        findings.error(manifestName, 0,
                       "larger than " + std::to_string(ReleaseManifest::maxBytes >> 20) +
                           " MiB: the updater refuses it");
    } else {
        const ManifestExpiry expiry = ManifestExpiry::split(*text);
        const bool hasLine = expiry.expires || expiry.malformed;
        if (expiry.malformed) {
            // split only looks at the line after the header, so an expires line is always the
            // file's second line, and these findings point there.
            findings.error(manifestName, 2,
                           "the expires line is not \"expires\" and a whole number of seconds "
                           "since 1970 (UTC)");
        } else if (expiry.expires) {
            const std::int64_t now = unixNow();
            if (*expiry.expires <= now) {
                findings.error(manifestName, 2,
                               "the release expired at " + utcText(*expiry.expires) +
                                   ": updaters refuse it; " + writeAgain);
            } else if (*expiry.expires - now < soonSeconds) {
                findings.warning(manifestName, 2,
                                 "the release expires at " + utcText(*expiry.expires) + ": " +
                                     writeAgain + " before then");
            }
        }
        compare(expiry.records, hasLine ? 2 : 0, findings, progress);
    }
    return signature(*text, findings);
}

void ReleaseChecker::compare(const std::string& records, std::size_t removedLine,
                             Findings& findings, std::FILE* progress) const {
    ReleaseManifest manifest;
    try {
        manifest = ReleaseManifest(records, baseUrl_);
    } catch (const ReleaseError& error) {
        const Findings::Finding finding = malformed(error.what(), removedLine);
        findings.error(finding.file, finding.line, finding.message);
        return;
    }
    std::map<std::string, std::int64_t> served;
    try {
        served = tree_.releaseFiles();
    } catch (const ServerTreeError& error) {
        findings.error(manifestName, 0, error.what());
        return;
    }
    std::int64_t total = 0;
    // The meter's total counts only files that are present with the listed size, because only
    // those are hashed below.
    for (const auto& [path, file] : manifest.files()) {
        const auto found = served.find(path);
        if (found != served.end() && found->second == file.size) {
            total += file.size;
        }
    }
    ProgressMeter meter(progress, total);
    for (const auto& [path, file] : manifest.files()) {
        // A path that is an absolute URL is not looked for in the server folder.
        if (isAbsoluteUrl(path)) {
            continue;
        }
        const auto found = served.find(path);
        if (found == served.end()) {
            findings.error(path, 0,
                           "listed in release.manifest but not in the server folder: write the "
                           "manifest again and sign it");
            continue;
        }
        const std::int64_t size = found->second;
        // Each listed file is erased from `served`, so what remains after the loop is what the
        // manifest does not list.
        served.erase(found);
        // A size mismatch already shows the file is out of date, so the file is not hashed.
        if (size != file.size) {
            findings.error(path, 0,
                           outOfDate(std::to_string(file.size) + " bytes", std::to_string(size)));
            continue;
        }
        meter.startFile(path);
        const auto digest = tree_.hash(
            path, [&meter](std::size_t bytes) { meter.advance(static_cast<std::int64_t>(bytes)); });
        if (!digest) {
            findings.error(path, 0, "cannot be read");
        } else if (digest->digest != file.digest) {
            // Only the first 16 hex digits of each digest are shown, to keep the message short.
            findings.error(path, 0,
                           outOfDate("SHA-256 " + hexDigest(file.digest).substr(0, 16) + "...",
                                     "SHA-256 " + hexDigest(digest->digest).substr(0, 16) + "..."));
        }
    }
    meter.finish();
    for (const auto& [path, size] : served) {
        findings.error(path, 0,
                       "not listed in release.manifest: signed updaters refuse it; write the "
                       "manifest again and sign it");
    }
}

std::string ReleaseChecker::signature(const std::string& manifest, Findings& findings) const {
    if (!tree_.hasFile(signatureName)) {
        findings.error(manifestName, 0,
                       "no signature next to it (" + signatureName +
                           "): signed updaters refuse the release; sign it with minisign -S");
        return "manifest not signed";
    }
    const auto text = readSmall(tree_.local(signatureName), MinisignSignature::maxFileBytes);
    if (!text) {
        findings.error(signatureName, 0, "cannot be read");
        return "manifest signature not read";
    }
    std::optional<MinisignSignature> parsed;
    try {
        parsed = MinisignSignature::parse(*text);
    } catch (const ReleaseError& error) {
        findings.error(signatureName, 0, std::string("not a minisign signature: ") + error.what());
        return "manifest signature unreadable";
    }
    // The key ID text is taken before any check, so the summary names the key even when checks
    // fail.
    const std::string keyId = keyIdText(parsed->keyId());
    if (!parseReleaseStamp(parsed->trustedComment())) {
        findings.error(signatureName, 3,
                       "the trusted comment does not start with \"timestamp:\" and the time of "
                       "signing: updaters refuse the release (sign without -t)");
    }
    if (key_) {
        // The checks run in order and stop at the first failure. A wrong key makes verification
        // meaningless, and a changed manifest is reported before a changed trusted comment.
        if (parsed->keyId() != key_->id()) {
            findings.error(signatureName, 0,
                           "made with the key " + keyId + ", not with the public key given (" +
                               keyIdText(key_->id()) + ")");
        } else if (!parsed->verifiesMessage(*key_, manifest)) {
            findings.error(signatureName, 0,
                           "does not match " + manifestName +
                               ": the manifest was changed after it was signed; sign it again");
        } else if (!parsed->verifiesTrustedComment(*key_)) {
            findings.error(signatureName, 3, "the trusted comment was changed after signing");
        }
    } else {
        // Without a key only a rough check is possible: a signature file older than the manifest
        // suggests the manifest was rewritten after it was signed.
        std::error_code error;
        const auto signedAt = fs::last_write_time(nativePath(tree_.local(signatureName)), error);
        const auto changedAt = fs::last_write_time(nativePath(tree_.local(manifestName)), error);
        if (!error && signedAt < changedAt) {
            findings.warning(signatureName, 0,
                             "older than " + manifestName +
                                 ": sign the manifest again if it was written again (give the "
                                 "public key with -p to check the signature itself)");
        }
    }
    return "manifest signed by key ID " + keyId;
}
