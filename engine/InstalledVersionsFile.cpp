#include "engine/InstalledVersionsFile.h"

#include <system_error>
#include <utility>

#include "support/CodePage.h"
#include "support/ErrorLog.h"
#include "support/ReplacingFile.h"

namespace {

// A line as the file holds it, exactly as a writer of lines writes it.
std::string fileLine(std::string_view text) {
    return toCodePage(text) + "\r\n";
}

}  // namespace

InstalledVersionsFile::InstalledVersionsFile(std::string path,
                                             const std::vector<std::string>& carried,
                                             std::vector<std::optional<std::string>> before)
    : path_(std::move(path)), before_(std::move(before)) {
    for (const std::string& line : carried) {
        written_ += fileLine(line);
    }
}

std::shared_ptr<InstalledVersionsFile> InstalledVersionsFile::startRun(
    const Section::List& sections, QvFileIO* carried, std::string path) {
    std::vector<std::string> carriedLines;
    if (carried != nullptr) {
        carried->finishWriting();
        carried->returnToStart();
        while (carried->hasNext()) {
            carriedLines.push_back(carried->readFromFile().value_or(std::string()));
        }
    }
    std::vector<std::optional<std::string>> before;
    for (const auto& section : sections) {
        before.push_back(section->installed() && !section->upToDate()
                             ? std::optional<std::string>("NAME\n" + section->name() +
                                                          "\nVERSION\n" + section->oldver())
                             : std::nullopt);
    }
    auto records =
        std::make_shared<InstalledVersionsFile>(std::move(path), carriedLines, std::move(before));
    records->save();
    return records;
}

std::string InstalledVersionsFile::content(std::size_t firstLater) const {
    std::string bytes = written_;
    for (std::size_t later = firstLater; later < before_.size(); ++later) {
        if (before_[later]) {
            bytes += fileLine(*before_[later]);
        }
    }
    return bytes;
}

std::string InstalledVersionsFile::contentAfterSection(
    const std::vector<std::string>& records) const {
    std::string bytes = written_;
    for (const std::string& record : records) {
        bytes += fileLine(record);
    }
    return bytes + content(section_ + 1).substr(written_.size());
}

void InstalledVersionsFile::sectionCommitted(const std::vector<std::string>& records) {
    for (const std::string& record : records) {
        writeToFile(record);
    }
    sectionRecords_.clear();
    if (section_ < before_.size()) {
        ++section_;
    }
    unsaved_ = false;
    lastSave_ = std::chrono::steady_clock::now();
    committed_ = true;
}

void InstalledVersionsFile::save() {
    unsaved_ = false;
    lastSave_ = std::chrono::steady_clock::now();
    const std::string bytes = content(section_);
    try {
        // Durable: a power cut must not leave an empty file where the records were.
        ReplacingFile file(path_, {.durable = true});
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const std::system_error& failure) {
        logFailure(failure);
    }
}

void InstalledVersionsFile::finishWriting() {
    if (std::exchange(committed_, false)) {
        return;
    }
    // A section that wrote back the record it had (left out this time) changes nothing that a
    // later run reads; one with a new record does.
    const std::string before =
        section_ < before_.size() && before_[section_] ? fileLine(*before_[section_]) : "";
    unsaved_ = unsaved_ || sectionRecords_ != before;
    sectionRecords_.clear();
    if (section_ < before_.size()) {
        ++section_;
    }
    // A small file is rewritten after every section. A long list of short sections would
    // rewrite a large one for each, a cost that grows with the square of the list: such a file
    // is written at most a few times a second, and whatever is left when the run ends
    // (`finish`). A record lost to a crash in between costs only a section that the next run
    // finds out of date and installs again.
    if (unsaved_ && (written_.size() <= smallFileBytes ||
                     std::chrono::steady_clock::now() - lastSave_ >= minSaveInterval)) {
        save();
    }
}

void InstalledVersionsFile::finish() {
    if (unsaved_) {
        save();
    }
}

void InstalledVersionsFile::restartWriting() {}

void InstalledVersionsFile::writeToFile(std::string_view text) {
    const std::string line = fileLine(text);
    written_ += line;
    sectionRecords_ += line;
}

void InstalledVersionsFile::writeToFile() {
    writeToFile(std::string_view());
}
