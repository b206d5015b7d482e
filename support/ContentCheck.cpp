/*
 * Builds checks from the manifest's listed size and digest for a file or archive entry, then
 * follows bytes fed to a Sha256Stream. Callers feed with update, call restart when a transfer
 * starts over, and call finish once at the end. Every refusal throws UnverifiedContent and names
 * both the expected and the received figures.
 */
#include "support/ContentCheck.h"

#include <utility>

ContentCheck ContentCheck::forFile(const ReleaseManifest& manifest, const std::string& url) {
    const ReleaseManifest::File* file = manifest.file(url);
    if (file == nullptr) {
        throw UnverifiedContent(url + " is not listed in the signed release manifest");
    }
    return {url, file->size, file->digest};
}

ContentCheck ContentCheck::forEntry(const ReleaseManifest& manifest, const std::string& archiveUrl,
                                    const std::string& name) {
    const std::string what = name + " in " + archiveUrl;
    const ReleaseManifest::Entry* entry = manifest.entry(archiveUrl, name);
    if (entry == nullptr) {
        throw UnverifiedContent(what + " is not listed in the signed release manifest");
    }
    // A listed folder is refused as well, since only file bytes have a size and digest to check.
    if (entry->folder) {
        throw UnverifiedContent(what + " is listed as a folder in the signed release manifest");
    }
    return {what, entry->size, entry->digest};
}

ContentCheck::ContentCheck(std::string what, std::int64_t size, const Sha256Digest& digest)
    : what_(std::move(what)), size_(size), digest_(digest) {}

void ContentCheck::update(const void* data, std::size_t size) {
    received_.update(data, size);
    // Checked after every feed, so a listed size of 10 fed 6 then 6 bytes throws on the second
    // feed at 12. The digest in the message covers only what arrived so far.
    if (received_.size() > size_) {
        throw UnverifiedContent(what_ + ": more than the " + std::to_string(size_) +
                                " bytes listed in the signed release manifest arrived: expected "
                                "SHA-256 " +
                                hexDigest(digest_) + ", received " +
                                std::to_string(received_.size()) + " bytes with SHA-256 " +
                                hexDigest(received_.digest()) + " and stopped there");
    }
}

void ContentCheck::finish() const {
    // Fewer bytes than listed fail here on size, even before the digests are compared.
    if (received_.size() != size_ || received_.digest() != digest_) {
        refuse();
    }
}

void ContentCheck::refuse() const {
    throw UnverifiedContent(what_ + " does not match the signed release manifest: expected " +
                            std::to_string(size_) + " bytes with SHA-256 " + hexDigest(digest_) +
                            ", received " + std::to_string(received_.size()) +
                            " bytes with SHA-256 " + hexDigest(received_.digest()));
}
