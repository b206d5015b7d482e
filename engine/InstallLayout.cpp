/*
 * Builds the paths of the program's own files inside an install directory and recognises their
 * names. Every path is instdir_, a folder name from the header, the platform separator and a file
 * name. instdir_ is set once at construction and read by every path method; isProgramFileName is
 * static and needs no directory.
 */
#include "engine/InstallLayout.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/HashCache.h"
#include "support/PathSeparator.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseStamp.h"
#include "support/ReplacingFile.h"

InstallLayout::InstallLayout(std::string instdir) : instdir_(std::move(instdir)) {}

// No separator is added before the folder name, so instdir_ must already end with one.
std::string InstallLayout::working() const {
    return instdir_ + std::string(workingFolderName) + std::string(pathSeparator);
}

std::string InstallLayout::temporary() const {
    return instdir_ + std::string(temporaryFolderName) + std::string(pathSeparator);
}

std::string InstallLayout::inWorking(std::string_view name) const {
    return working() + std::string(name);
}

std::string InstallLayout::inTemporary(std::string_view name) const {
    return temporary() + std::string(name);
}

// For stamp "S" this is the working folder followed by "install_notes_S.txt".
std::string InstallLayout::notesFile(std::string_view stamp) const {
    return working() + std::string(notesPrefix) + std::string(stamp) + std::string(notesSuffix);
}

bool InstallLayout::isProgramFileName(std::string_view lowerCaseName) {
    // The comparison is exact, so callers must lower-case the name first, and these eleven names
    // only match when they are lower case themselves.
    static constexpr std::array<std::string_view, 11> own = {installedVersionsName,
                                                             statusLogName,
                                                             statusLogFallbackName,
                                                             errorLogName,
                                                             sectionListName,
                                                             versionFileName,
                                                             endnoteName,
                                                             journalName,
                                                             commitJournalName,
                                                             HashCache::fileName,
                                                             ReleaseStampFile::fileName};
    // Notes files match by prefix and suffix whatever stamp lies between them. Manifest names
    // match by prefix alone, and partial names by ReplacingFile's own test.
    return std::find(own.begin(), own.end(), lowerCaseName) != own.end() ||
           (lowerCaseName.starts_with(notesPrefix) && lowerCaseName.ends_with(notesSuffix)) ||
           lowerCaseName.starts_with(releaseManifestName) ||
           ReplacingFile::isPartialName(lowerCaseName);
}
