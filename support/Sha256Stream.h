#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// A SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// SHA-256 of bytes fed block by block as they arrive, so that data is hashed in the same pass
/// that reads or writes it. The system's own implementation does the work (OpenSSL's libcrypto,
/// Windows' CNG): both use the processor's SHA instructions where it has them.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    /// The number of bytes fed so far.
    std::int64_t size() const { return size_; }
    /// The digest of everything fed so far; the stream can go on being fed afterwards.
    Sha256Digest digest() const;

  private:
    struct State;

    std::unique_ptr<State> state_;
    std::int64_t size_ = 0;
};

/// The digest in lower-case hexadecimal, as sha256sum prints it.
std::string hexDigest(const Sha256Digest& digest);
/// The digest written as 64 hexadecimal digits (lower case only, the manifest's form); none
/// for anything else.
std::optional<Sha256Digest> parseHexDigest(std::string_view text);

/// What hashing a local file found: its length and digest.
struct FileDigest {
    std::int64_t size = 0;
    Sha256Digest digest{};
};
/// Hashes the file at `path` (UTF-8) in blocks; none when it cannot be opened or read.
std::optional<FileDigest> hashFile(const std::string& path);
