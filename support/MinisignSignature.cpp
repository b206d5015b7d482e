/*
 * Parses a minisign signature file of exactly four lines: an untrusted comment, the base64
 * signature, a trusted comment and a base64 global signature. The signature line holds a two-byte
 * algorithm, the eight-byte key id and a 64-byte Ed25519 signature. verifiesMessage checks that
 * signature over the message itself for "Ed", or over its 64-byte BLAKE2b hash for "ED".
 * verifiesTrustedComment checks the global signature over the signature bytes followed by the
 * trusted comment.
 */
#include "support/MinisignSignature.h"

#include <algorithm>
#include <string>

#include "support/Base64.h"
#include "support/MinisignText.h"
#include "support/ReleaseError.h"
#include "support/Sodium.h"

namespace {

constexpr std::size_t algorithmSize = 2;

[[noreturn]] void refuse(const std::string& why) {
    throw ReleaseError(ReleaseError::Kind::malformedSignature,
                       "The signature file is not a minisign signature: " + why);
}

}  // namespace

MinisignSignature MinisignSignature::parse(std::string_view text) {
    // The size is refused before any splitting or decoding.
    if (text.size() > maxFileBytes) {
        refuse("it is longer than " + std::to_string(maxFileBytes) + " bytes");
    }
    const auto lines = minisignLines(text, 4);
    if (!lines || lines->size() != 4) {
        refuse("it does not have four lines");
    }
    if (!afterPrefix((*lines)[0], "untrusted comment: ")) {
        refuse("its first line is not an \"untrusted comment: \" line");
    }
    const auto signature =
        decodeBase64((*lines)[1], algorithmSize + MinisignKeyId().size() + crypto_sign_BYTES);
    if (!signature) {
        refuse("its second line is not base64 of a signature");
    }
    const auto trusted = afterPrefix((*lines)[2], "trusted comment: ");
    if (!trusted) {
        refuse("its third line is not a \"trusted comment: \" line");
    }
    const auto global = decodeBase64((*lines)[3], crypto_sign_BYTES);
    if (!global) {
        refuse("its fourth line is not base64 of a signature");
    }

    MinisignSignature parsed;
    const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()),
                                     algorithmSize);
    // "Ed" signs the message bytes directly, and "ED" signs a hash of them; any other pair is
    // refused.
    if (algorithm == "Ed") {
        parsed.algorithm_ = Algorithm::legacy;
    } else if (algorithm == "ED") {
        parsed.algorithm_ = Algorithm::prehashed;
    } else {
        refuse("its algorithm is neither Ed25519 nor prehashed Ed25519");
    }
    auto at = signature->begin() + algorithmSize;
    // The key id is kept for callers; neither verifying method compares it with the key.
    std::copy_n(at, parsed.keyId_.size(), parsed.keyId_.begin());
    at += static_cast<std::ptrdiff_t>(parsed.keyId_.size());
    std::copy_n(at, parsed.signature_.size(), parsed.signature_.begin());
    parsed.trustedComment_ = std::string(*trusted);
    std::copy_n(global->begin(), parsed.globalSignature_.size(), parsed.globalSignature_.begin());
    return parsed;
}

bool MinisignSignature::verifiesMessage(const MinisignKey& key, std::string_view message) const {
    requireSodium();
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (algorithm_ == Algorithm::legacy) {
        return crypto_sign_verify_detached(signature_.data(), bytes, message.size(),
                                           key.bytes().data()) == 0;
    }
    // crypto_generichash is BLAKE2b. Its largest output, 64 bytes, is what the prehashed form
    // signs, so the digest length must stay at that maximum.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, message.size(), nullptr, 0);
    return crypto_sign_verify_detached(signature_.data(), hash.data(), hash.size(),
                                       key.bytes().data()) == 0;
}

bool MinisignSignature::verifiesTrustedComment(const MinisignKey& key) const {
    requireSodium();
    // The 64 signature bytes come first, then the comment text, with no separator. This binds the
    // trusted comment to this particular signature, so the comment cannot be moved to another
    // file's signature.
    std::string signedText(signature_.begin(), signature_.end());
    signedText += trustedComment_;
    return crypto_sign_verify_detached(globalSignature_.data(),
                                       reinterpret_cast<const unsigned char*>(signedText.data()),
                                       signedText.size(), key.bytes().data()) == 0;
}
