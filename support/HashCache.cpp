/*
 * Keeps SHA-256 digests of files by UTF-8 path, each with the file's size and last-write time, so
 * that a file whose stamp is unchanged is not hashed again. The constructor loads a text cache: a
 * header line, then one "size mtime hexdigest path" line per file. digest and matches read and
 * fill the in-memory map, remember adds a digest already known, and nothing is written until save.
 */
#include "support/HashCache.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "support/FileHandle.h"

namespace {

// Any first line other than exactly this leaves the cache empty.
constexpr std::string_view header = "vsth-hash-cache 1";
// The cache is ours, but it lives in a folder the player can touch: read it with bounds.
constexpr std::size_t maxLineBytes = 8192;
constexpr std::size_t maxRecords = 1'000'000;
// 256 << 20 bytes is 256 MiB; a larger cache file is not read at all.
constexpr std::uintmax_t maxFileBytes = std::uintmax_t{256} << 20;
// A file changed within this time of being hashed may change again within the same tick of a
// coarse clock, unseen: its digest is not kept.
constexpr std::int64_t racyNanoseconds = 2'000'000'000;

// Accepts only a whole int64_t: "12" gives 12, while "", "12x" and an overflowing value give
// nullopt.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Returns the text before the first blank and moves `rest` past it: "12 34 ab" gives "12" and
// leaves "34 ab"; with no blank, all of `rest` is returned and it becomes empty.
std::string_view field(std::string_view& rest) {
    const std::size_t blank = rest.find(' ');
    const std::string_view taken = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return taken;
}

// A path with a line end in it would break the file's lines.
bool storable(const std::string& path) {
    return path.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

HashCache::HashCache(std::string cacheFile) : cacheFile_(std::move(cacheFile)) {
    load();
}

void HashCache::load() {
    std::error_code error;
    const auto size = std::filesystem::file_size(nativePath(cacheFile_), error);
    if (error || size > maxFileBytes) {
        return;
    }
    std::ifstream in(nativePath(cacheFile_), std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != header) {
        return;
    }
    // Overlong or unparsable lines are skipped without ending the load; the path is all text after
    // the third field, so it may hold blanks, and a later line for the same path wins.
    while (records_.size() < maxRecords && std::getline(in, line)) {
        if (line.size() > maxLineBytes) {
            continue;
        }
        std::string_view rest = line;
        const auto size = number(field(rest));
        const auto mtime = number(field(rest));
        const auto digest = parseHexDigest(field(rest));
        if (size && mtime && digest && !rest.empty()) {
            records_[std::string(rest)] = {*size, *mtime, *digest};
        }
    }
}

std::optional<HashCache::Stamp> HashCache::stampOf(const std::string& path) {
    std::error_code error;
    const auto native = nativePath(path);
    const auto status = std::filesystem::status(native, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(native, error);
    if (error) {
        return std::nullopt;
    }
    const auto time = std::filesystem::last_write_time(native, error);
    if (error) {
        return std::nullopt;
    }
    using Clock = std::filesystem::file_time_type::clock;
    // The mtime is a raw tick count used only for equality; age is negative for a write time in
    // the future.
    const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - time);
    return Stamp{static_cast<std::int64_t>(size),
                 static_cast<std::int64_t>(time.time_since_epoch().count()), age.count()};
}

bool HashCache::matches(const std::string& path, std::int64_t size, const Sha256Digest& digest) {
    const auto stamp = stampOf(path);
    // A differing size rules out a match without hashing the file.
    if (!stamp || stamp->size != size) {
        return false;
    }
    const auto found = this->digest(path);
    return found && *found == digest;
}

std::optional<Sha256Digest> HashCache::digest(const std::string& path) {
    const auto before = stampOf(path);
    if (!before) {
        return std::nullopt;
    }
    const auto known = records_.find(path);
    if (known != records_.end() && known->second.size == before->size &&
        known->second.mtime == before->mtime) {
        return known->second.digest;
    }
    const auto hashed = hashFile(path);
    if (!hashed) {
        return std::nullopt;
    }
    // A second stamp shows whether the file changed during the read; a file written 1 s ago has an
    // age of 1,000,000,000 ns, under the 2 s limit, so its digest is returned but not kept.
    const auto after = stampOf(path);
    // Kept only when nothing changed the file while it was read, and it is not so fresh that
    // a change could hide in the same tick of the clock.
    if (storable(path) && after && after->size == hashed->size && after->mtime == before->mtime &&
        after->size == before->size && after->age >= racyNanoseconds) {
        records_[path] = {after->size, after->mtime, hashed->digest};
        changed_ = true;
    }
    return hashed->digest;
}

void HashCache::remember(const std::string& path, const Sha256Digest& digest) {
    const auto stamp = stampOf(path);
    if (stamp && storable(path)) {
        records_[path] = {stamp->size, stamp->mtime, digest};
        changed_ = true;
    }
}

void HashCache::save() {
    // Dropping stale records counts as a change, so the cache is rewritten even when no digest was
    // added.
    for (auto record = records_.begin(); record != records_.end();) {
        const auto stamp = stampOf(record->first);
        if (!stamp || stamp->size != record->second.size || stamp->mtime != record->second.mtime) {
            record = records_.erase(record);
            changed_ = true;
        } else {
            ++record;
        }
    }
    if (!changed_) {
        return;
    }
    // Written beside the cache and renamed over it, so that it is never half-written.
    const std::string fresh = cacheFile_ + ".new";
    {
        std::ofstream out(nativePath(fresh), std::ios::binary | std::ios::trunc);
        out << header << '\n';
        for (const auto& [path, record] : records_) {
            out << record.size << ' ' << record.mtime << ' ' << hexDigest(record.digest) << ' '
                << path << '\n';
        }
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + fresh);
        }
    }
    std::error_code error;
    std::filesystem::rename(nativePath(fresh), nativePath(cacheFile_), error);
    if (error) {
        throw std::runtime_error("cannot replace " + cacheFile_ + ": " + error.message());
    }
    changed_ = false;
}
