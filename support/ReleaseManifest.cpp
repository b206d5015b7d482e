/*
 * Turns the manifest text into a map of listed files, each holding its size, SHA-256 and, for a
 * zip archive, a map of its entries. The constructor reads the text one line at a time and checks
 * every record as it goes. The first fault throws a ReleaseError of kind malformedManifest that
 * names the line. An "entry" or "folder" line is attached to the File of the closest "file" line
 * above it. Besides the exact key, each listed key is also stored under a canonical spelling in
 * canonicalKeys_, so `file()` can find a file that a request spells with percent escapes;
 * `entry()` looks up its archive through `file()`.
 */
#include "support/ReleaseManifest.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "support/ReleaseError.h"
#include "support/RequestPath.h"
#include "support/TextRules.h"

namespace {

constexpr std::size_t maxSizeDigits = 18;  // stays within a signed 64-bit number

[[noreturn]] void refuse(std::size_t line, const std::string& why) {
    std::string message = "The release manifest is malformed: ";
    if (line > 0) {
        message += "line " + std::to_string(line) + ": ";
    }
    throw ReleaseError(ReleaseError::Kind::malformedManifest, message + why);
}

/// Splits off the text up to the next blank; the rest follows the blank.
std::string_view field(std::string_view& rest) {
    // With no blank left, the whole rest is taken and `rest` becomes empty. "12 ab my name" gives
    // "12" and leaves "ab my name".
    const std::size_t blank = rest.find(' ');
    const std::string_view taken = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return taken;
}

std::optional<std::int64_t> parseSize(std::string_view text) {
    // Leading zeros are refused so that each number has one spelling: "0" passes and "007" does
    // not. Capping the length at 18 digits keeps the loop below within std::int64_t, because 18
    // nines is still below its maximum.
    if (text.empty() || text.size() > maxSizeDigits || (text.size() > 1 && text[0] == '0') ||
        !std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
        return std::nullopt;
    }
    std::int64_t size = 0;
    for (const char c : text) {
        size = size * 10 + (c - '0');
    }
    return size;
}

// A path under the base URL as the publishing tool writes it: names joined by "/", none empty,
// "." or "..", so that each file has one spelling.
bool isPlainPath(std::string_view path) {
    // Backslashes are refused outright. The loop refuses a leading slash ("/a"), a doubled one
    // ("a//b") and a trailing one ("a/"); the last case shows up as an empty path right after the
    // final slash is removed.
    if (path.empty() || path.find('\\') != std::string_view::npos) {
        return false;
    }
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
        if (path.empty()) {
            return false;
        }
    }
    return true;
}

/// Reads the size, digest and name of a "file" or "entry" line.
struct Listed {
    std::int64_t size = 0;
    Sha256Digest digest{};
    std::string_view name;
};
// The name is whatever follows the second blank, inner blanks included. When nothing follows, the
// name is empty, and `checkName` refuses it.
Listed listed(std::size_t line, std::string_view rest) {
    const auto size = parseSize(field(rest));
    if (!size) {
        refuse(line, "the size is not a decimal number of bytes");
    }
    const auto digest = parseHexDigest(field(rest));
    if (!digest) {
        refuse(line, "the SHA-256 is not 64 lower-case hexadecimal digits");
    }
    return {*size, *digest, rest};
}

void checkName(std::size_t line, std::string_view name) {
    if (name.empty()) {
        refuse(line, "the name is missing");
    }
    if (!isPrintableUtf8(name)) {
        refuse(line, "the name holds a control character or is not UTF-8");
    }
}

}  // namespace

const ReleaseManifest::Entry* ReleaseManifest::File::entry(std::string_view name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
}

ReleaseManifest::ReleaseManifest(std::string_view text, std::string baseUrl)
    : baseUrl_(std::move(baseUrl)) {
    if (text.size() > maxBytes) {
        refuse(0, "it is larger than " + std::to_string(maxBytes) + " bytes");
    }
    File* archive = nullptr;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        // A last line without a newline is still read. Text that ends in "\n" stops the loop
        // there, but "a\n\n" yields an empty second line, which is refused below.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() > maxLineBytes) {
            refuse(number, "it is longer than " + std::to_string(maxLineBytes) + " bytes");
        }
        // Only the exact header is accepted. A header with another version number gets its own
        // message, so an old updater says it cannot read a newer format.
        if (number == 1) {
            if (line != header) {
                refuse(number, line.starts_with("vsth-release-manifest ")
                                   ? "this updater reads only \"" + std::string(header) + "\""
                                   : "it does not start with \"" + std::string(header) + "\"");
            }
            continue;
        }
        std::string_view rest = line;
        const std::string_view keyword = field(rest);
        if (keyword == "expires") {
            // Because `number` counts every line, the expiry is accepted only as the second line.
            // It is read with `parseSize`, so it follows the same digit rules as sizes.
            if (number != 2) {
                refuse(number, "the expires record may stand only right after the first line");
            }
            expires_ = parseSize(rest);
            if (!expires_) {
                refuse(number, "the expiry is not a decimal number of seconds since 1970");
            }
        } else if (keyword == "file") {
            const Listed file = listed(number, rest);
            checkName(number, file.name);
            // A full address under the base URL is stored as its path, so both spellings of one
            // file come out as the same key.
            std::string_view key = keyOf(file.name);
            if (!isAbsoluteUrl(key) && !isPlainPath(key)) {
                refuse(number, "\"" + std::string(file.name) +
                                   "\" is neither a plain path nor an http(s) URL");
            }
            // `try_emplace` creates an empty File only when the key is new. A second "file" line
            // with the same key is refused.
            const auto [at, added] = files_.try_emplace(std::string(key));
            if (!added) {
                refuse(number, "\"" + std::string(file.name) + "\" is listed twice");
            }
            // When two listed keys share a canonical spelling, only the first one listed is
            // recorded, so a lookup by another spelling finds that one.
            canonicalKeys_.try_emplace(canonicalKey(key, true), key);
            at->second.size = file.size;
            at->second.digest = file.digest;
            // std::map keeps element addresses stable when more files are inserted later, so this
            // pointer stays valid for the entry lines that follow.
            archive = &at->second;
        } else if (keyword == "entry" || keyword == "folder") {
            if (archive == nullptr) {
                refuse(number, "an archive entry comes before any file");
            }
            Entry entry;
            // A folder line has no size or digest, so its whole rest is the name, and size and
            // digest stay zero.
            std::string_view name = rest;
            if (keyword == "entry") {
                const Listed listedEntry = listed(number, rest);
                entry.size = listedEntry.size;
                entry.digest = listedEntry.digest;
                name = listedEntry.name;
            } else {
                entry.folder = true;
            }
            checkName(number, name);
            // Entry names are matched exactly, and a duplicate within one archive is refused; the
            // same name in two archives is fine.
            if (!archive->entries.try_emplace(std::string(name), entry).second) {
                refuse(number, "the entry \"" + std::string(name) + "\" is listed twice");
            }
        } else if (line.empty()) {
            refuse(number, "the line is empty");
        } else {
            // The unknown keyword is cut to 40 bytes so that a long line cannot swell the message.
            refuse(number,
                   "\"" + std::string(keyword.substr(0, 40)) +
                       "\" is not a record of the manifest (expires, file, entry or folder)");
        }
    }
    // This happens only when the text is empty, because any non-empty text runs the loop at least
    // once.
    if (number == 0) {
        refuse(0, "it is empty");
    }
}

std::string_view ReleaseManifest::keyOf(std::string_view url) const {
    // The prefix is removed only when a base URL is set. An absolute address elsewhere stays whole
    // as its own key.
    if (!baseUrl_.empty() && url.starts_with(baseUrl_)) {
        return url.substr(baseUrl_.size());
    }
    return url;
}

std::string ReleaseManifest::canonicalKey(std::string_view key, bool listed) {
    // A listed path is encoded as it stands, so a "%" in a listed name is part of the name. A
    // requested path is decoded first, so that "a%20b" and "a b" both reach the canonical form of
    // "a b".
    if (isAbsoluteUrl(key)) {
        return canonicalAddress(key);
    }
    return percentEncodedPath(listed ? std::string(key) : percentDecoded(key));
}

const ReleaseManifest::File* ReleaseManifest::file(std::string_view url) const {
    const std::string_view key = keyOf(url);
    // The exact key is tried first; the canonical spelling is used only when the exact key is
    // missing.
    auto found = files_.find(key);
    if (found == files_.end()) {
        const auto spelt = canonicalKeys_.find(canonicalKey(key, false));
        if (spelt != canonicalKeys_.end()) {
            found = files_.find(spelt->second);
        }
    }
    return found == files_.end() ? nullptr : &found->second;
}

const ReleaseManifest::Entry* ReleaseManifest::entry(std::string_view archiveUrl,
                                                     std::string_view name) const {
    const File* archive = file(archiveUrl);
    return archive == nullptr ? nullptr : archive->entry(name);
}

bool isAbsoluteUrl(std::string_view text) {
    const auto startsWithNoCase = [text](std::string_view prefix) {
        return text.size() > prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}
