#include "support/PartialFiles.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "support/ErrorLog.h"
#include "support/FileMoves.h"
#include "support/ReplacingFile.h"
#include "support/TextRules.h"

namespace {

// A line: "+", the temporary file, its URL, its validator and the resource's length (left out by
// earlier versions), or "-" and the temporary file; fields apart by tabs, which no path or URL
// that the program uses holds.
constexpr char field = '\t';

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t lengthOf(const std::string& field) {
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), length);
    return error == std::errc() && end == field.data() + field.size() && length >= 0 ? length : -1;
}

std::string lineFor(const std::string& partial, const PartialFiles::Source& source) {
    return std::string("+") + field + partial + field + source.url + field + source.validator +
           field + std::to_string(source.length);
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(nativePath(path), error);
}

}  // namespace

PartialFiles::PartialFiles(std::string journal) : journal_(std::move(journal)) {
    if (const FileHandle in = openFile(journal_, "rb")) {
        std::string text;
        std::array<char, 4096> block{};
        while (const std::size_t count = std::fread(block.data(), 1, block.size(), in.get())) {
            text.append(block.data(), count);
        }
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            const std::vector<std::string> fields =
                fieldsOf(std::string_view(text).substr(start, end - start), field);
            // Only our own temporary names are ever removed, whatever the file says.
            if (fields.size() < 2 || !ReplacingFile::isPartialName(fileName(fields[1]))) {
                continue;
            }
            if (fields[0] == "+" && (fields.size() == 4 || fields.size() == 5)) {
                entries_[fields[1]] = Entry{
                    {fields[2], fields[3], fields.size() == 5 ? lengthOf(fields[4]) : -1}, false};
            } else if (fields[0] == "-") {
                entries_.erase(fields[1]);
            }
        }
    }
    rewrite();
}

PartialFiles::~PartialFiles() = default;

std::optional<PartialFiles::Source> PartialFiles::resumable(const std::string& partial,
                                                            const std::string& url) const {
    const auto found = entries_.find(partial);
    if (found == entries_.end() || found->second.source.url != url ||
        found->second.source.validator.empty() || !exists(partial)) {
        return std::nullopt;
    }
    return found->second.source;
}

void PartialFiles::started(const std::string& partial, const Source& source) {
    entries_[partial] = Entry{source, true};
    // On disk before the file is made, so that a crash cannot leave it unrecorded.
    append(lineFor(partial, source), true);
}

void PartialFiles::started(const std::string& partial) {
    started(partial, Source{});
}

void PartialFiles::ended(const std::string& partial) {
    if (entries_.erase(partial) > 0) {
        // Goes out with the next record: a crash that loses it leaves a record of a file that
        // is gone, which the next run passes over.
        append(std::string("-") + field + partial, false);
    }
}

void PartialFiles::finish() {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        const bool takeUpLater = entry->second.thisRun && !entry->second.source.validator.empty() &&
                                 exists(entry->first);
        if (takeUpLater) {
            ++entry;
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove(nativePath(entry->first), ignored);
        entry = entries_.erase(entry);
    }
    rewrite();
}

void PartialFiles::append(const std::string& line, bool flush) {
    if (!file_) {
        return;
    }
    const std::string text = line + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size() ||
        (flush && std::fflush(file_.get()) != 0)) {
        logFailure("Partial files", "cannot write " + journal_);
        file_.reset();
    }
}

void PartialFiles::rewrite() {
    file_.reset();
    std::string text;
    for (const auto& [partial, entry] : entries_) {
        text += lineFor(partial, entry.source) + "\n";
    }
    try {
        ReplacingFile fresh(journal_);
        fresh.write(text.data(), text.size());
        fresh.commit();
    } catch (const std::system_error& failure) {
        logFailure(failure);
        return;
    }
    file_ = openFile(journal_, "ab");
    if (!file_) {
        logFailure("Partial files", "cannot write " + journal_);
    }
}
