#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "support/Sha256Stream.h"

/// Remembers the SHA-256 of local files by path, size and modification time, in a file in the
/// working folder, so that checking an installation hashes a file only when it changed since it
/// was last hashed. Used by one thread at a time.
///
/// The file: a first line "vsth-hash-cache 1", then one line per file, "SIZE MTIME SHA256
/// PATH", MTIME being the file system's own count (compared for equality only). Lines that do
/// not read are dropped; a missing or unreadable file starts an empty cache.
class HashCache {
  public:
    /// The file's name in the working folder.
    static constexpr std::string_view fileName = "hashcache.txt";

    /// Loads the cache kept in `cacheFile`.
    explicit HashCache(std::string cacheFile);

    /// Whether the local file at `path` has `size` bytes and the digest `digest`. A file of
    /// another size is not hashed at all.
    bool matches(const std::string& path, std::int64_t size, const Sha256Digest& digest);
    /// The digest of the local file at `path`: the one remembered when its size and time are
    /// unchanged, otherwise hashed now. None when it cannot be read.
    std::optional<Sha256Digest> digest(const std::string& path);
    /// Remembers the digest of a file that was just written and checked, so that it is not
    /// hashed again.
    void remember(const std::string& path, const Sha256Digest& digest);
    /// Writes the cache back whole when it changed, leaving out files that are gone. Throws
    /// std::runtime_error when it cannot.
    void save();

  private:
    struct Record {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
        Sha256Digest digest{};
    };
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
        std::int64_t age = 0;  // nanoseconds from the last change to now
    };

    static std::optional<Stamp> stampOf(const std::string& path);
    void load();

    std::string cacheFile_;
    std::map<std::string, Record> records_;
    bool changed_ = false;
};
