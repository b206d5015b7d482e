/*
 * Computes SHA-256 incrementally through the platform library, behind a State type with one
 * definition for Windows CNG and one for OpenSSL, each owning a single hash object. Sha256Stream
 * feeds bytes to that state and counts them. digest finishes a duplicate of the state, so the
 * original can keep taking data. The free functions convert digests to and from hexadecimal and
 * hash a whole file by reading it in blocks.
 */
#include "support/Sha256Stream.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "support/FileHandle.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#ifdef _WIN32

namespace {

// Opened once for the process, as CNG suggests, and shared by every hash.
BCRYPT_ALG_HANDLE sha256Algorithm() {
    // A function-local static initialised by a lambda opens the provider on first use only. If
    // opening throws, the language leaves the static uninitialised, so the next call tries again.
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            throw std::runtime_error("Windows offers no SHA-256");
        }
        return opened;
    }();
    return algorithm;
}

}  // namespace

struct Sha256Stream::State {
    BCRYPT_HASH_HANDLE hash = nullptr;

    State() {
        if (BCryptCreateHash(sha256Algorithm(), &hash, nullptr, 0, nullptr, 0, 0) != 0) {
            throw std::runtime_error("Windows cannot make a SHA-256 hash");
        }
    }
    // Duplicating the running hash is what lets digest finish without ending the stream that is
    // still being fed.
    State(const State& other) {
        if (BCryptDuplicateHash(other.hash, &hash, nullptr, 0, 0) != 0) {
            throw std::runtime_error("Windows cannot copy a SHA-256 hash");
        }
    }
    State& operator=(const State&) = delete;
    ~State() { BCryptDestroyHash(hash); }

    void update(const void* data, std::size_t size) {
        // CNG takes at most 4 GiB at once; blocks are far smaller.
        BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size),
                       0);
    }
    void finish(Sha256Digest& digest) {
        BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    }
};

#else

struct Sha256Stream::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();

    State() {
        // The member initialiser allocates the context before this body runs. The destructor does
        // not run when a constructor throws, so the context is freed here before throwing.
        if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            throw std::runtime_error("OpenSSL cannot make a SHA-256 hash");
        }
    }
    State(const State& other) {
        if (context == nullptr || EVP_MD_CTX_copy_ex(context, other.context) != 1) {
            EVP_MD_CTX_free(context);
            throw std::runtime_error("OpenSSL cannot copy a SHA-256 hash");
        }
    }
    State& operator=(const State&) = delete;
    ~State() { EVP_MD_CTX_free(context); }

    void update(const void* data, std::size_t size) const { EVP_DigestUpdate(context, data, size); }
    void finish(Sha256Digest& digest) const {
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest.data(), &length);
    }
};

#endif

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(const void* data, std::size_t size) {
    state_->update(data, size);
    size_ += static_cast<std::int64_t>(size);
}

Sha256Digest Sha256Stream::digest() const {
    // Finishing consumes the state: finish a copy, so that feeding can go on.
    State copy(*state_);
    Sha256Digest digest{};
    copy.finish(digest);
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
    // The text must be exactly 64 characters, two per digest byte; anything longer or shorter is
    // rejected before any digit is read.
    if (text.size() != Sha256Digest().size() * 2) {
        return std::nullopt;
    }
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        // Only lower-case letters count: "AB" gives -1, and the whole text is refused.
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
        // The first digit is the high nibble: "a5" gives 10 << 4 | 5 = 165.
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
    // fread returns zero both at the end of the file and on a read error, so the loop stops either
    // way and ferror below tells the two apart.
    while (const std::size_t got = std::fread(block.data(), 1, block.size(), file.get())) {
        stream.update(block.data(), got);
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    // The length comes from the stream's own count of fed bytes, not from the file system.
    return FileDigest{stream.size(), stream.digest()};
}
