/*
 * Rebuilds the installed-versions file while sections are installed. Carried lines and every
 * written line go first, and each save then adds the earlier records of the sections not yet
 * finished, so a stop midway keeps the records of sections not reached. finishWriting moves past
 * one section and saves when anything changed.
 */
#include "sections/InstalledVersionsFile.h"

#include <system_error>
#include <utility>

#include "support/CodePage.h"
#include "support/ErrorLog.h"
#include "support/ReplacingFile.h"

namespace {

// A line as the file holds it, exactly as a writer of lines writes it.
std::string fileLine(std::string_view text) {
    // Converted to the code page and ended with CRLF.
    return toCodePage(text) + "\r\n";
}

}  // namespace

InstalledVersionsFile::InstalledVersionsFile(std::string path, std::vector<std::string> carried,
                                             std::vector<std::optional<std::string>> before)
    : path_(std::move(path)), before_(std::move(before)) {
    for (const std::string& line : carried) {
        written_ += fileLine(line);
    }
}

void InstalledVersionsFile::save() {
    std::string bytes = written_;
    for (std::size_t later = section_; later < before_.size(); ++later) {
        if (before_[later]) {
            bytes += fileLine(*before_[later]);
        }
    }
    try {
        // Durable: a power cut must not leave an empty file where the records were.
        ReplacingFile file(path_, 0, true);
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const std::system_error& failure) {
        // A failure is only logged; the caller goes on, and finishWriting still clears changed_.
        logFailure(failure);
    }
}

void InstalledVersionsFile::finishWriting() {
    if (section_ < before_.size()) {
        // Passing a section that had an earlier record drops that record from the saved tail, so
        // this counts as a change too. With before_ {A, none, C}, the first call saves written_
        // followed by C.
        changed_ = changed_ || before_[section_].has_value();
        ++section_;
    }
    if (changed_) {
        save();
        changed_ = false;
    }
}

void InstalledVersionsFile::restartWriting() {}

void InstalledVersionsFile::writeToFile(std::string_view text) {
    written_ += fileLine(text);
    changed_ = true;
}

void InstalledVersionsFile::writeToFile() {
    writeToFile(std::string_view());
}
