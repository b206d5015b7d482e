#include "support/Sha256Stream.h"

#include <cstdio>
#include <vector>

#include "support/FileHandle.h"
#include "support/Sodium.h"

Sha256Stream::Sha256Stream() {
    requireSodium();
    crypto_hash_sha256_init(&state_);
}

void Sha256Stream::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
    size_ += static_cast<std::int64_t>(size);
}

Sha256Digest Sha256Stream::digest() const {
    // Finishing consumes the state: finish a copy, so that feeding can go on.
    crypto_hash_sha256_state copy = state_;
    Sha256Digest digest{};
    crypto_hash_sha256_final(&copy, digest.data());
    return digest;
}

std::string hexDigest(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<Sha256Digest> parseHexDigest(std::string_view text) {
    if (text.size() != Sha256Digest().size() * 2) {
        return std::nullopt;
    }
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::optional<FileDigest> hashFile(const std::string& path) {
    const FileHandle file = openFile(path, "rb");
    if (!file) {
        return std::nullopt;
    }
    Sha256Stream stream;
    std::vector<char> block(std::size_t{256} * 1024);
    while (const std::size_t got = std::fread(block.data(), 1, block.size(), file.get())) {
        stream.update(block.data(), got);
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return FileDigest{stream.size(), stream.digest()};
}
