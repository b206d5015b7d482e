/*
 * Answers, from a shared release manifest, whether a local file or archive entry is the one
 * listed, and hands out the checks that downloads must pass. The manifest is looked up by url, or
 * by archive url and entry name; a missing listing makes a file out of date and makes checkFolder
 * throw. Local contents are compared through a HashCache kept in the working folder, which
 * installed feeds and save writes out.
 */
#include "engine/SignedFiles.h"

#include <exception>
#include <utility>

#include "support/ErrorLog.h"

SignedFiles::SignedFiles(std::shared_ptr<const ReleaseManifest> manifest,
                         const std::string& workingFolder)
    : manifest_(std::move(manifest)), hashes_(workingFolder + std::string(HashCache::fileName)) {}

bool SignedFiles::fileCurrent(const std::string& local, const std::string& url,
                              std::int64_t length) {
    const ReleaseManifest::File* file = manifest_->file(url);
    // An unlisted url, or a listed size other than `length`, gives false before the hash cache is
    // asked.
    return file != nullptr && file->size == length && hashes_.matches(local, length, file->digest);
}

bool SignedFiles::entryCurrent(const std::string& local, const std::string& archiveUrl,
                               const std::string& name) {
    const ReleaseManifest::Entry* entry = manifest_->entry(archiveUrl, name);
    // Folder entries are never current; a file entry is compared at its listed size, not at a size
    // the caller passes.
    return entry != nullptr && !entry->folder && hashes_.matches(local, entry->size, entry->digest);
}

ContentCheck SignedFiles::fileCheck(const std::string& url) const {
    return ContentCheck::forFile(*manifest_, url);
}

ContentCheck SignedFiles::entryCheck(const std::string& archiveUrl, const std::string& name) const {
    return ContentCheck::forEntry(*manifest_, archiveUrl, name);
}

void SignedFiles::checkFolder(const std::string& archiveUrl, const std::string& name) const {
    const ReleaseManifest::Entry* entry = manifest_->entry(archiveUrl, name);
    if (entry == nullptr || !entry->folder) {
        throw UnverifiedContent("the folder " + name + " in " + archiveUrl +
                                " is not listed in the signed release manifest");
    }
}

void SignedFiles::installed(const std::string& local, const Sha256Digest& digest) {
    hashes_.remember(local, digest);
}

std::optional<Sha256Digest> SignedFiles::listedDigest(const std::string& url) const {
    if (const ReleaseManifest::File* file = manifest_->file(url)) {
        return file->digest;
    }
    return std::nullopt;
}

void SignedFiles::save() {
    try {
        hashes_.save();
    } catch (const std::exception& failure) {
        // The next run hashes the files again.
        logFailure(failure);
    }
}
