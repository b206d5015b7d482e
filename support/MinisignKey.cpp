/*
 * Reads a minisign public key from text: an optional "untrusted comment:" line, then one base64
 * line. That line must decode to the two bytes "Ed", an eight-byte key id and the Ed25519 public
 * key. Any other shape throws ReleaseError of kind badTrustedKey. keyIdText renders an id as
 * minisign prints it.
 */
#include "support/MinisignKey.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <numeric>

#include "support/Base64.h"
#include "support/MinisignText.h"
#include "support/ReleaseError.h"

namespace {

constexpr std::string_view algorithm = "Ed";
// Two algorithm bytes, eight id bytes and a 32-byte Ed25519 key make 42 bytes.
constexpr std::size_t encodedSize = algorithm.size() + 8 + crypto_sign_PUBLICKEYBYTES;

[[noreturn]] void refuse(const std::string& why) {
    throw ReleaseError(ReleaseError::Kind::badTrustedKey, "The built-in public key " + why);
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string keyIdText(const MinisignKeyId& id) {
    const std::uint64_t number =
        std::accumulate(id.rbegin(), id.rend(), std::uint64_t{0},
                        [](std::uint64_t high, std::uint8_t byte) { return high << 8U | byte; });
    // Sixteen hex digits at most, plus the terminating NUL.
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%" PRIX64, number);
    return digits.data();
}

MinisignKey MinisignKey::parse(std::string_view text) {
    const auto lines = minisignLines(trimmed(text), 2);
    if (!lines || lines->empty()) {
        refuse("is not a minisign public key (one base64 line, after an optional comment line)");
    }
    if (lines->size() == 2 && !afterPrefix(lines->front(), "untrusted comment:")) {
        refuse("has a first line that is not an \"untrusted comment:\" line");
    }
    const auto decoded = decodeBase64(trimmed(lines->back()), encodedSize);
    if (!decoded) {
        refuse("is not valid base64 of a minisign public key");
    }
    if (!std::equal(algorithm.begin(), algorithm.end(), decoded->begin())) {
        refuse("is not an Ed25519 key");
    }
    MinisignKeyId id{};
    Bytes key{};
    // The layout after the algorithm is the id, then the key.
    std::copy_n(decoded->begin() + algorithm.size(), id.size(), id.begin());
    std::copy_n(decoded->begin() + algorithm.size() + id.size(), key.size(), key.begin());
    return {id, key};
}
