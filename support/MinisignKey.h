#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// The eight bytes that name a minisign key pair; a signature carries the id of its key.
using MinisignKeyId = std::array<std::uint8_t, 8>;

/// The id as minisign prints it ("untrusted comment: minisign public key FC62B9F132CE7654"):
/// the eight bytes read as a little-endian number, in upper-case hexadecimal without leading
/// zeros.
std::string keyIdText(const MinisignKeyId& id);

/// A minisign public key: an Ed25519 key and its id.
class MinisignKey {
  public:
    using Bytes = std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES>;

    /// Reads the key as minisign writes it: the base64 line ("RW..."), alone or after its
    /// "untrusted comment:" line, as in a minisign.pub file. Throws ReleaseError
    /// (badTrustedKey) for anything else.
    static MinisignKey parse(std::string_view text);

    const MinisignKeyId& id() const { return id_; }
    const Bytes& bytes() const { return key_; }

  private:
    MinisignKey(const MinisignKeyId& id, const Bytes& key) : id_(id), key_(key) {}

    MinisignKeyId id_;
    Bytes key_;
};
