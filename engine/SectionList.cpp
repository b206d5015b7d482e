/*
 * Reads the section list line by line into entries whose local name is the text after the last
 * slash. A line is refused when that name is unusable or repeats an earlier one up to letter case.
 * next hands out the usable entries in order and logs each refused line. upcoming reads lines
 * ahead into ahead_ for prefetching and logs nothing. Two bounds end the list for good: the lines
 * read in one run, and the sections the run has listed so far.
 */
#include "engine/SectionList.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "engine/InstallLayout.h"
#include "engine/SafePath.h"
#include "engine/SectionLimits.h"
#include "support/ErrorLog.h"

namespace {

// Longer file names cannot be made on the platforms the program serves.
constexpr std::size_t maxFileNameBytes = 255;

// Example: "Setup.TXT" and "setup.txt" fold to the same text, so the second of them is refused.
std::string folded(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toCaseFolded()
        .toStdString();
}

}  // namespace

SectionList::SectionList(std::string path) : list_(std::move(path)) {}

// read_ counts refused lines too, but a line read ahead counts only once it is handed out here.
// After end(), every call returns nothing.
std::optional<SectionList::Entry> SectionList::next(std::size_t sectionsListed) {
    while (!ended_ && (!ahead_.empty() || list_.hasNext())) {
        if (read_ >= maxListEntries) {
            return end("more than " + std::to_string(maxListEntries) + " entries");
        }
        if (sectionsListed >= maxSectionsPerRun) {
            return end("the section files before hold " + std::to_string(sectionsListed) +
                       " sections, as many as a run lists");
        }
        ++read_;
        Line line;
        if (ahead_.empty()) {
            line = readLine();
        } else {
            line = std::move(ahead_.front());
            ahead_.pop_front();
        }
        if (line.why.empty()) {
            return std::move(line.entry);
        }
        logFailure("Section list", "the entry \"" + printable(line.entry.url) + "\" " + line.why +
                                       "; it is left out");
    }
    return std::nullopt;
}

std::vector<SectionList::Entry> SectionList::upcoming(std::size_t lines) {
    const std::size_t unread = static_cast<std::size_t>(std::max(maxListEntries - read_, 0));
    const std::size_t wanted = std::min(lines, unread);
    while (!ended_ && ahead_.size() < wanted && list_.hasNext()) {
        ahead_.push_back(readLine());
    }
    std::vector<Entry> entries;
    // Refused lines use up places in `wanted` without being returned, so fewer than `lines`
    // entries can come back.
    for (std::size_t i = 0; i < ahead_.size() && i < wanted && !ended_; ++i) {
        if (ahead_[i].why.empty()) {
            entries.push_back(ahead_[i].entry);
        }
    }
    return entries;
}

SectionList::Line SectionList::readLine() {
    Line line;
    line.entry.line = lines_++;
    // A failed read gives an empty address and so an empty name, which refusal turns down.
    line.entry.url = list_.readFromFile().value_or(std::string());
    line.entry.name = fileName(line.entry.url);
    line.why = refusal(line.entry.name);
    // Duplicates are judged at read time, so reading ahead does not change which line is refused:
    // it is always the later one. Only names that passed refusal enter names_.
    if (line.why.empty() && !names_.insert(folded(line.entry.name)).second) {
        line.why = "names " + line.entry.name + ", the local name of an entry before it";
    }
    return line;
}

std::nullopt_t SectionList::end(const std::string& why) {
    ended_ = true;
    logFailure("Section list",
               list_.filename() + ": " + why + "; the rest of the list is left out");
    return std::nullopt;
}

std::string SectionList::fileName(const std::string& url) {
    const std::size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string SectionList::refusal(std::string_view name) {
    // The local copy goes into the working folder under this name, so it must stay there: no
    // separator of either platform, no name of a folder, nothing only some platforms can hold.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string_view::npos || name.size() > maxFileNameBytes) {
        return "names no plain file name for the working folder";
    }
    if (const std::string why = unportableName(name); !why.empty()) {
        return "names " + printable(name) + ", which " + why;
    }
    // The folded name is compared, so a case variant of a program file is refused too.
    if (InstallLayout::isProgramFileName(folded(name))) {
        return "names the program's own file " + std::string(name) + " in the working folder";
    }
    return {};
}
