#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/MinisignKey.h"

/// A minisign signature file: the signature of a message, the trusted comment, and the global
/// signature that binds the two.
///
/// The file has four lines: "untrusted comment: " and any text; base64 of the algorithm ("Ed":
/// Ed25519 over the message, or "ED": over its BLAKE2b-512 hash), the key id and the
/// signature; "trusted comment: " and its text; base64 of the global signature, made over the
/// signature followed by the trusted comment's text.
class MinisignSignature {
  public:
    enum class Algorithm { legacy, prehashed };
    using Bytes = std::array<std::uint8_t, crypto_sign_BYTES>;

    /// Longer files are refused unread: minisign's own comments stay far below this.
    static constexpr std::size_t maxFileBytes = 8192;

    /// Reads a signature file. Throws ReleaseError (malformedSignature) for anything that is
    /// not one.
    static MinisignSignature parse(std::string_view text);

    Algorithm algorithm() const { return algorithm_; }
    const MinisignKeyId& keyId() const { return keyId_; }
    /// The trusted comment's text, after "trusted comment: ".
    const std::string& trustedComment() const { return trustedComment_; }

    /// Whether the signature over `message` checks out with `key`.
    bool verifiesMessage(const MinisignKey& key, std::string_view message) const;
    /// Whether the global signature checks out with `key`: the trusted comment is the one
    /// that was signed, together with this signature.
    bool verifiesTrustedComment(const MinisignKey& key) const;

  private:
    MinisignSignature() = default;

    Algorithm algorithm_ = Algorithm::prehashed;
    MinisignKeyId keyId_{};
    Bytes signature_{};
    std::string trustedComment_;
    Bytes globalSignature_{};
};
