/*
 * Reads the release time stamp from a trusted comment and keeps the newest accepted stamp in a
 * one-line file. `newest` reads that file again on every call, and `accept` writes only a newer
 * stamp, replacing the file whole. ReleaseStamps pairs the working folder's file with an optional
 * copy in the user's folder. It reports the larger of the two stamps, and an accepted stamp goes
 * to the working copy first.
 */
#include "support/ReleaseStamp.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "support/ErrorLog.h"
#include "support/FileHandle.h"

namespace {

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` accepts a minus sign for a signed type, so the minus is refused here. The text
    // must be used up entirely, so "12x" gives none, and so do empty text and a value too large
    // for 64 bits.
    if (text.empty() || text[0] == '-' || error != std::errc() ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parseReleaseStamp(std::string_view trustedComment) {
    constexpr std::string_view prefix = "timestamp:";
    if (!trustedComment.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view rest = trustedComment.substr(prefix.size());
    // For "timestamp:1700000000\tfile:...", the text up to the tab, "1700000000", is parsed.
    // Without a tab, everything after the prefix is parsed.
    return wholeNumber(rest.substr(0, rest.find('\t')));
}

ReleaseStampFile::ReleaseStampFile(std::string path) : path_(std::move(path)) {}

std::int64_t ReleaseStampFile::newest() const {
    // When the file is missing, the stream fails, nothing is read, `gcount` is 0, and the empty
    // line gives 0.
    std::ifstream in(nativePath(path_), std::ios::binary);
    std::string line;
    // One short line is all the file holds; a longer one is not ours.
    constexpr std::streamsize most = 64;
    line.resize(static_cast<std::size_t>(most));
    in.read(line.data(), most);
    line.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = line.find_first_of("\r\n");
    // Only the text before the first CR or LF counts. A file with more than 64 bytes and no line
    // break within them gives no number, so it counts as 0.
    return wholeNumber(std::string_view(line).substr(0, end)).value_or(0);
}

void ReleaseStampFile::accept(std::int64_t stamp) const {
    // An equal or older stamp writes nothing, so accepting the same release again costs no write.
    if (stamp <= newest()) {
        return;
    }
    // Written beside the file and renamed over it, so that the file is never half-written.
    const std::string fresh = path_ + ".new";
    {
        std::ofstream out(nativePath(fresh), std::ios::binary | std::ios::trunc);
        out << stamp << "\r\n";
        // The stream state is checked after closing, so a failed write or flush throws before the
        // rename can replace a good file.
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + fresh);
        }
    }
    std::error_code error;
    // `rename` replaces an existing target, so the old stamp gives way to the new one in a single
    // step.
    std::filesystem::rename(nativePath(fresh), nativePath(path_), error);
    if (error) {
        throw std::runtime_error("cannot replace " + path_ + ": " + error.message());
    }
}

ReleaseStamps::ReleaseStamps(const std::string& workingFolder, std::string userFolder)
    : working_(workingFolder + std::string(ReleaseStampFile::fileName)),
      userFolder_(std::move(userFolder)) {
    if (!userFolder_.empty()) {
        user_.emplace(userFolder_ + std::string(ReleaseStampFile::fileName));
    }
}

std::int64_t ReleaseStamps::newest() const {
    return std::max(working_.newest(), user_ ? user_->newest() : 0);
}

void ReleaseStamps::accept(std::int64_t stamp) const {
    // A failure in the working folder throws from here, and the user's copy is then not touched.
    working_.accept(stamp);
    if (!user_) {
        return;
    }
    try {
        std::error_code error;
        // The user's folder may not exist yet, so it is made first. Any failure from here on is
        // logged rather than thrown.
        std::filesystem::create_directories(nativePath(userFolder_), error);
        if (error) {
            throw std::runtime_error("cannot make the folder " + userFolder_ + ": " +
                                     error.message());
        }
        user_->accept(stamp);
    } catch (const std::exception& failure) {
        logFailure("Release stamp", std::string("the user's copy of the newest release stamp "
                                                "cannot be kept: ") +
                                        failure.what());
    }
}
