#include "engine/CommitJournal.h"

#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/SafePath.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"
#include "support/FileMoves.h"
#include "support/ReplacingFile.h"
#include "support/TextRules.h"

namespace {

constexpr std::string_view firstLine = "vsth-commit 1";
constexpr char field = '\t';
// A failed operation is tried again after these pauses, doubled each time.
constexpr int retries = 4;
constexpr std::chrono::milliseconds firstPause{100};

std::string describe(const std::string& what, const std::error_code& error) {
    return what + ": " + error.message();
}

// A path of the journal: relative, confined to the install directory, as the program writes it.
bool isOwnPath(const std::string& path) {
    return !path.empty() && confinedPath(path) == path;
}

struct Journal {
    std::string section;
    std::vector<CommitJournal::Operation> operations;
};

// The journal's operations, or none when the file is not a whole journal of this program.
std::optional<Journal> parse(const std::string& text) {
    Journal journal;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        lines.emplace_back(text.data() + start, end - start);
    }
    if (start != text.size() || lines.size() < 3 || lines.front() != firstLine ||
        lines.back() != "end" || !lines[1].starts_with("section\t")) {
        return std::nullopt;
    }
    journal.section = std::string(lines[1].substr(8));
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::vector<std::string> fields = fieldsOf(lines[i], field);
        CommitJournal::Operation operation;
        if (fields.size() == 4 && fields[0] == "put") {
            const auto [end, error] = std::from_chars(
                fields[1].data(), fields[1].data() + fields[1].size(), operation.size);
            if (error != std::errc() || end != fields[1].data() + fields[1].size() ||
                operation.size < 0 || !isOwnPath(fields[2])) {
                return std::nullopt;
            }
            operation.staged = fields[2];
            operation.target = fields[3];
        } else if (fields.size() == 2 && fields[0] == "remove") {
            operation.target = fields[1];
        } else {
            return std::nullopt;
        }
        if (!isOwnPath(operation.target)) {
            return std::nullopt;
        }
        journal.operations.push_back(std::move(operation));
    }
    return journal;
}

std::optional<std::string> readWhole(const std::string& path) {
    const FileHandle in = openFile(path, "rb");
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> block{};
    while (const std::size_t count = std::fread(block.data(), 1, block.size(), in.get())) {
        text.append(block.data(), count);
    }
    return text;
}

}  // namespace

CommitJournal::CommitJournal(InstallLayout layout, std::string section)
    : layout_(std::move(layout)), section_(std::move(section)) {}

std::string CommitJournal::local(const std::string& relative) const {
    return layout_.instdir() + relative;
}

void CommitJournal::begin(const std::vector<Operation>& operations) {
    std::vector<std::string> staged;
    std::string text = std::string(firstLine) + "\nsection" + field + section_ + "\n";
    for (const Operation& operation : operations) {
        if (operation.removal()) {
            text += std::string("remove") + field + operation.target + "\n";
        } else {
            staged.push_back(local(operation.staged));
            text += std::string("put") + field + std::to_string(operation.size) + field +
                    operation.staged + field + operation.target + "\n";
        }
    }
    text += "end\n";
    // The new contents first: the journal must never point at bytes that a power cut can lose.
    if (const std::error_code error = flushToDisk(layout_.instdir(), staged)) {
        throw std::system_error(error, "cannot make the new files of " + section_ + " durable");
    }
    commitStepTaken();
    ReplacingFile journal(layout_.commitJournal(), {.durable = true});
    journal.write(text.data(), text.size());
    journal.commit();
    if (const std::error_code error = flushFolder(layout_.working())) {
        throw std::system_error(error, "cannot make " + layout_.commitJournal() + " durable");
    }
    commitStepTaken();
}

std::vector<std::string> CommitJournal::apply(const std::vector<Operation>& operations,
                                              Waiting waiting) const {
    // One operation: empty when it is done (or was done before), otherwise what failed.
    const auto carryOut = [this, waiting](const Operation& operation) -> std::string {
        const std::string target = local(operation.target);
        std::error_code error;
        if (operation.removal()) {
            const auto status = std::filesystem::symlink_status(nativePath(target), error);
            if (!std::filesystem::exists(status)) {
                return {};
            }
            std::filesystem::remove(nativePath(target), error);
            // A folder that is not empty stays, as a deletion that fails does.
            if (error && !std::filesystem::is_directory(status)) {
                return describe("cannot remove " + target, error);
            }
            return {};
        }
        const std::string staged = local(operation.staged);
        if (waiting == Waiting::toCheck) {
            const auto size = std::filesystem::file_size(nativePath(staged), error);
            if (error) {
                return {};  // put in place already
            }
            if (static_cast<std::int64_t>(size) != operation.size) {
                // Not the file this commit wrote: a later attempt's, left as it is.
                logFailure("Commit", staged + " has " + std::to_string(size) +
                                         " bytes instead of " + std::to_string(operation.size) +
                                         "; it is not put in place");
                return {};
            }
        }
        if (const std::error_code moved = replaceFile(staged, target)) {
            return describe("cannot put the new " + target + " in place", moved);
        }
        return {};
    };

    // In order, and none after one that cannot be done: the record, which comes last, is put in
    // place only once everything it vouches for is.
    for (const Operation& operation : operations) {
        std::string failure = carryOut(operation);
        auto pause = firstPause;
        for (int attempt = 0; attempt < retries && !failure.empty(); ++attempt, pause *= 2) {
            std::this_thread::sleep_for(pause);
            failure = carryOut(operation);
        }
        if (!failure.empty()) {
            return {failure};
        }
        commitStepTaken();
    }
    return {};
}

void CommitJournal::end() {
    // The renames and removals reach the disk before the journal that repeats them goes.
    if (const std::error_code error = flushToDisk(layout_.instdir(), {})) {
        throw std::system_error(error, "cannot make the changes of " + section_ + " durable");
    }
    commitStepTaken();
    if (const std::error_code error = removeDurably(layout_.commitJournal())) {
        throw std::system_error(error, "cannot remove " + layout_.commitJournal());
    }
}

bool CommitJournal::pending(const InstallLayout& layout) {
    std::error_code error;
    return std::filesystem::exists(nativePath(layout.commitJournal()), error);
}

bool CommitJournal::recover(const InstallLayout& layout) {
    const std::string path = layout.commitJournal();
    // What a journal cut short while it was written leaves: it was never in force.
    std::error_code ignored;
    std::filesystem::remove(nativePath(ReplacingFile::partialPath(path)), ignored);
    std::filesystem::remove(nativePath(path + ".gone"), ignored);
    const std::optional<std::string> text = readWhole(path);
    if (!text) {
        return !pending(layout);
    }
    const std::optional<Journal> journal = parse(*text);
    if (!journal) {
        // Not written by this program, or damaged on the disk: nothing in it can be trusted.
        logFailure("Commit", path + " cannot be read; the changes it lists are not finished");
        std::filesystem::remove(nativePath(path), ignored);
        return true;
    }
    CommitJournal commit(layout, journal->section);
    const std::vector<std::string> failures = commit.apply(journal->operations);
    for (const std::string& failure : failures) {
        logFailure("Commit", "section " + journal->section + ": " + failure);
    }
    if (!failures.empty()) {
        logFailure("Commit", "the changes of section " + journal->section +
                                 " that an earlier run left unfinished are still not all in "
                                 "place; the next start tries again");
        return false;
    }
    try {
        commit.end();
    } catch (const std::system_error& failure) {
        logFailure(failure);
        return false;
    }
    logFailure("Commit", "finished the changes of section " + journal->section +
                             " that an earlier run left unfinished");
    return true;
}
