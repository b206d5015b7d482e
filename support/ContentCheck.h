#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"

/// Bytes that the signed manifest does not vouch for: a file or archive entry it does not list,
/// or one whose size or SHA-256 differs from what it lists.
class UnverifiedContent : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Checks bytes against the size and SHA-256 that the release manifest lists for them, while
/// they arrive: more bytes than listed are refused at once (a server cannot send without end),
/// and the digest is compared at the end, before the bytes are used or put in place.
class ContentCheck {
  public:
    /// For the file at `url`. Throws UnverifiedContent when the manifest does not list it.
    static ContentCheck forFile(const ReleaseManifest& manifest, const std::string& url);
    /// For the file entry `name` of the archive at `archiveUrl`. Throws UnverifiedContent when
    /// the manifest lists no such entry, or lists it as a folder.
    static ContentCheck forEntry(const ReleaseManifest& manifest, const std::string& archiveUrl,
                                 const std::string& name);

    /// `what` names the bytes in messages (an address, or an archive and an entry).
    ContentCheck(std::string what, std::int64_t size, const Sha256Digest& digest);

    /// The size the manifest lists.
    std::int64_t expectedSize() const { return size_; }
    const Sha256Digest& expectedDigest() const { return digest_; }

    /// Forgets the bytes fed so far: the transfer starts over.
    void restart() { received_ = Sha256Stream(); }
    /// Feeds the next bytes. Throws UnverifiedContent as soon as more arrive than are listed.
    void update(const void* data, std::size_t size);
    /// Throws UnverifiedContent, naming the expected and the received size and SHA-256, unless
    /// exactly the listed bytes arrived.
    void finish() const;

  private:
    [[noreturn]] void refuse() const;

    std::string what_;
    std::int64_t size_;
    Sha256Digest digest_;
    Sha256Stream received_;
};
