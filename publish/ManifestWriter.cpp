/*
 * Builds a release manifest from the files of a server folder and writes it in place. text() takes
 * the size of every release file from ServerTree, then emits the header and, for each file in the
 * map's path order, a "file SIZE SHA256 PATH" record. A zip archive's record is followed by a
 * "folder NAME" or "entry SIZE SHA256 NAME" record for each of its entries. The finished text is
 * parsed back with ReleaseManifest before the optional expires line goes in after the header.
 * write() stores the text under a temporary name and renames it over release.manifest.
 */
#include "publish/ManifestWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "engine/SectionReader.h"
#include "publish/ManifestExpiry.h"
#include "publish/ProgressMeter.h"
#include "publish/ServerTree.h"
#include "publish/ZipListing.h"
#include "support/FileHandle.h"
#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"
#include "support/TextRules.h"

namespace {

namespace fs = std::filesystem;

// Entry names become the tail of a manifest line, so an empty name, a control character or invalid
// UTF-8 is refused. `seen` covers one archive, so two entries of the same name in that archive
// throw.
void checkEntryName(const std::string& archive, const ZipListing::Entry& entry,
                    std::set<std::string>& seen) {
    if (entry.name.empty() || !isPrintableUtf8(entry.name)) {
        throw ManifestError(archive + ": the entry name \"" + entry.name +
                            "\" is empty, holds a control character or is not UTF-8");
    }
    if (!seen.insert(entry.name).second) {
        throw ManifestError(archive + ": the archive holds two entries named " + entry.name);
    }
}

}  // namespace

ManifestWriter::ManifestWriter(std::string serverDir, std::optional<std::int64_t> expires)
    : serverDir_(std::move(serverDir)), expires_(expires) {}

std::string ManifestWriter::text(std::FILE* progress) const {
    const ServerTree tree(serverDir_, "");
    std::map<std::string, std::int64_t> files;
    try {
        files = tree.releaseFiles();
    } catch (const ServerTreeError& error) {
        throw ManifestError(error.what());
    }
    std::int64_t total = 0;
    // The sizes are summed first because the progress meter needs its total before the first byte
    // is hashed.
    for (const auto& [path, size] : files) {
        if (!isPrintableUtf8(path)) {
            throw ManifestError("the file name " + path +
                                " holds a control character or is not UTF-8");
        }
        total += size;
    }
    ProgressMeter meter(progress, total);
    std::string text = std::string(ReleaseManifest::header) + "\n";
    for (const auto& [path, size] : files) {
        meter.startFile(path);
        const std::string local = serverDir_ + "/" + path;
        const auto advanced = [&meter](std::size_t bytes) {
            meter.advance(static_cast<std::int64_t>(bytes));
        };
        // Any path the archive test accepts is listed as a zip. An unreadable one therefore stops
        // the whole manifest instead of being hashed as a plain file.
        if (!isArchiveName(path)) {
            const auto digest = tree.hash(path, advanced);
            if (!digest) {
                throw ManifestError("cannot read " + local);
            }
            text += "file " + std::to_string(digest->size) + " " + hexDigest(digest->digest) + " " +
                    path + "\n";
            continue;
        }
        ZipListing listing;
        try {
            listing = listZip(local, advanced);
        } catch (const ZipListingError& error) {
            throw ManifestError(path +
                                " is not a readable zip archive (the updater unpacks every "
                                "file whose name ends in \"zip\"): " +
                                error.what());
        }
        text += "file " + std::to_string(listing.file.size) + " " + hexDigest(listing.file.digest) +
                " " + path + "\n";
        std::set<std::string> seen;
        for (const ZipListing::Entry& entry : listing.entries) {
            checkEntryName(path, entry, seen);
            text += entry.folder ? "folder " + entry.name + "\n"
                                 : "entry " + std::to_string(entry.size) + " " +
                                       hexDigest(entry.digest) + " " + entry.name + "\n";
        }
    }
    meter.finish();
    // What the updater would refuse is not written: a line too long, a manifest too large.
    try {
        // Parsing with an empty base URL applies the updater's own limits to the records; the
        // parsed object itself is discarded.
        const ReleaseManifest check(text, "");
    } catch (const std::exception& error) {
        throw ManifestError(error.what());
    }
    // The records are checked above; the expires line counts toward the size limit.
    if (!expires_) {
        return text;
    }
    const std::string line = ManifestExpiry::line(*expires_);
    // The check above ran without the expires line, so that line's length is added here before the
    // size limit is compared.
    if (text.size() + line.size() > ReleaseManifest::maxBytes) {
        throw ManifestError("the manifest would be larger than " +
                            std::to_string(ReleaseManifest::maxBytes) + " bytes");
    }
    // Inserting just after the header's LF makes the expires line the manifest's second line,
    // which is where ManifestExpiry::split looks for it.
    return text.insert(ReleaseManifest::header.size() + 1, line);
}

std::string ManifestWriter::write(std::FILE* progress) const {
    const std::string manifest = text(progress);
    std::string path = serverDir_ + "/" + std::string(releaseManifestName);
    const std::string fresh = path + ".new";
    {
        // The temporary file beside the manifest receives the whole text first, so a failed write
        // leaves release.manifest as it was.
        std::ofstream out(nativePath(fresh), std::ios::binary | std::ios::trunc);
        out << manifest;
        out.close();
        if (!out) {
            throw ManifestError("cannot write " + fresh);
        }
    }
    std::error_code error;
    fs::rename(nativePath(fresh), nativePath(path), error);
    if (error) {
        throw ManifestError("cannot replace " + path + ": " + error.message());
    }
    return path;
}
