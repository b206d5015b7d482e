/*
 * Reads the section language line by line through one shared QvFileIO. A table of keyword
 * spellings classifies each trimmed line, readHeader takes a section's name and its NOAUTO and
 * DESC lines, and nextStatement returns a body's next step with its argument lines. readBlock and
 * skipBody pass over text blocks and nested bodies. Positions taken with position() before a read
 * are what returnTo and moveTo accept later, so callers can come back to a header, a description
 * or a file line. keptText bounds names and versions at the first byte of a UTF-8 character.
 */
#include "engine/SectionReader.h"

#include <array>
#include <utility>

#include "engine/SectionLimits.h"
#include "support/ErrorLog.h"
#include "support/QvFileIO.h"

namespace {

// One keyword's row: its spelling, how many argument lines argumentLines reports for it, and the
// line that ends its block, which is empty unless the keyword opens one.
struct Spelling {
    SectionKeyword keyword;
    std::string_view text;
    int arguments;
    std::string_view blockEnd;
};

// ENDNOTE and ENDDESC have no row, so keywordOf reads them as file lines; only readBlock looks for
// them. The one argument of NAME is counted here but is read by readHeader, not by nextStatement.
constexpr std::array<Spelling, 11> spellings{{
    {SectionKeyword::name, "NAME", 1, {}},
    {SectionKeyword::end, "END", 0, {}},
    {SectionKeyword::version, "VERSION", 1, {}},
    {SectionKeyword::folder, "FOLDER", 1, {}},
    {SectionKeyword::subfolder, "SUBFOLDER", 1, {}},
    {SectionKeyword::url, "URL", 1, {}},
    {SectionKeyword::remove, "DELETE", 1, {}},
    {SectionKeyword::rename, "RENAME", 2, {}},
    {SectionKeyword::note, "NOTE", 0, "ENDNOTE"},
    {SectionKeyword::desc, "DESC", 0, "ENDDESC"},
    {SectionKeyword::noauto, "NOAUTO", 0, {}},
}};

// A linear search. Blank and file have no row and give nullptr, which the three lookups below turn
// into an empty text or zero.
const Spelling* spellingOf(SectionKeyword keyword) {
    for (const Spelling& spelling : spellings) {
        if (spelling.keyword == keyword) {
            return &spelling;
        }
    }
    return nullptr;
}

}  // namespace

// The comparison is exact and case-sensitive, so "Name" is a file line. An empty line, which
// nextLine also gives at the end of the file, is blank.
SectionKeyword keywordOf(std::string_view line) {
    if (line.empty()) {
        return SectionKeyword::blank;
    }
    for (const Spelling& spelling : spellings) {
        if (spelling.text == line) {
            return spelling.keyword;
        }
    }
    return SectionKeyword::file;
}

std::string_view keywordText(SectionKeyword keyword) {
    const Spelling* spelling = spellingOf(keyword);
    return spelling != nullptr ? spelling->text : std::string_view();
}

int argumentLines(SectionKeyword keyword) {
    const Spelling* spelling = spellingOf(keyword);
    return spelling != nullptr ? spelling->arguments : 0;
}

std::string_view blockEnd(SectionKeyword keyword) {
    const Spelling* spelling = spellingOf(keyword);
    return spelling != nullptr ? spelling->blockEnd : std::string_view();
}

bool isStructural(std::string_view line) {
    return line == "NAME" || line == "END" || line == "VERSION";
}

// Example: "pack.ZiP" and "zip" give true; "zi" is too short, and "pack.zip.txt" gives false.
bool isArchiveName(std::string_view file) {
    if (file.size() < 3) {
        return false;
    }
    const std::string_view tail = file.substr(file.size() - 3);
    return (tail[0] == 'z' || tail[0] == 'Z') && (tail[1] == 'i' || tail[1] == 'I') &&
           (tail[2] == 'p' || tail[2] == 'P');
}

SectionReader::SectionReader(std::shared_ptr<QvFileIO> file, std::string fileName, Trace trace)
    : file_(std::move(file)), fileName_(std::move(fileName)), trace_(std::move(trace)) {}

SectionReader::SectionReader(const std::string& path, std::string fileName, Trace trace)
    : SectionReader(std::make_shared<QvFileIO>(path), std::move(fileName), std::move(trace)) {}

SectionReader::~SectionReader() = default;

bool SectionReader::hasNext() {
    return file_->hasNext();
}

std::string SectionReader::nextLine() {
    return file_->readFromFile().value_or(std::string());
}

std::optional<std::string> SectionReader::readLine() {
    return file_->readFromFile();
}

std::int64_t SectionReader::position() const {
    return file_->position();
}

bool SectionReader::returnTo(std::int64_t position) {
    return file_->returnTo(position);
}

void SectionReader::moveTo(std::int64_t position) {
    file_->moveTo(position);
}

void SectionReader::close() {
    file_->closeReader();
}

std::optional<SectionHeader> SectionReader::readHeader() {
    // A reader at the start of a file stands on its first "NAME" line; every other caller has
    // read that line already.
    std::optional<std::string> name = readLine();
    if (name == "NAME") {
        name = readLine();
    }
    SectionHeader header;
    // start is taken after the name line, so returnTo(start) reads on from the line that may be
    // NOAUTO or DESC.
    header.start = position();
    // The line after the name is tested for "NOAUTO" and "DESC": a file that ends before it
    // holds no section.
    std::optional<std::string> line = readLine();
    if (!name || !line) {
        return std::nullopt;
    }
    header.name = keptText(std::move(*name), fileName_, "section name");
    // After NOAUTO, the next line gets the DESC test. A file that ends there leaves line empty,
    // and the header is still returned.
    if (*line == "NOAUTO") {
        header.noauto = true;
        line = readLine();
    }
    if (line == "DESC") {
        // Only its place is kept: a server's descriptions cost no memory until one is shown.
        header.descStart = position();
        // With no string the block is only counted; true means its text passes maxDescBytes.
        if (readBlock(SectionKeyword::desc, maxDescBytes, nullptr)) {
            logFailure("Section file",
                       fileName_ + ": the description of " + header.name +
                           " is longer than the program keeps; its end is left out");
        }
    }
    if (trace_) {
        trace_(header.name);
    }
    return header;
}

void SectionReader::skipBody(int depth, bool* tooDeep) {
    while (hasNext()) {
        const std::string line = nextLine();
        if (line == "NAME") {
            // Each level of nesting is a level of recursion: a file cannot be let to nest
            // without end.
            if (depth + 1 > maxSectionDepth) {
                if (tooDeep != nullptr) {
                    *tooDeep = true;
                }
                continue;
            }
            // readHeader takes the nested name, NOAUTO and DESC lines. The nested body is then
            // passed over up to its own END, which therefore does not end this body.
            readHeader();
            skipBody(depth + 1, tooDeep);
        } else if (line == "END") {
            return;
        }
    }
}

SectionStatement SectionReader::nextStatement() {
    SectionStatement statement;
    // The position is taken before the line is read, so it marks the statement itself;
    // SectionUpdater matches lines fetched ahead by it.
    statement.position = position();
    std::string line = nextLine();
    statement.keyword = keywordOf(line);
    // Argument lines are read here by a switch, not from the table's counts. NAME, DESC and NOTE
    // come back with nothing after them read.
    switch (statement.keyword) {
        case SectionKeyword::file:
            statement.first = std::move(line);
            break;
        case SectionKeyword::folder:
        case SectionKeyword::subfolder:
        case SectionKeyword::url:
        case SectionKeyword::remove:
        case SectionKeyword::version:
            statement.first = nextLine();
            break;
        case SectionKeyword::rename:
            statement.first = nextLine();
            statement.second = nextLine();
            break;
        default:
            break;
    }
    return statement;
}

bool SectionReader::readBlock(SectionKeyword block, std::size_t limit, std::string* into) {
    const std::string_view endLine = blockEnd(block);
    // Bytes already in into count against limit, so a second note appended to a section's note
    // shares that note's bound.
    std::size_t kept = into != nullptr ? into->size() : 0;
    bool cut = false;
    while (const std::optional<std::string> text = readLine()) {
        if (*text == endLine) {
            break;
        }
        // Each kept line costs its size plus one for its newline. Example: with limit 10 and an
        // empty into, a 4-byte line fits (4 < 10) and kept becomes 5; a 5-byte line then does not
        // fit (5 + 5 = 10) and sets cut, though a shorter later line could still be kept.
        if (kept + text->size() < limit) {
            kept += text->size() + 1;
            if (into != nullptr) {
                into->append(*text).append("\n");
            }
        } else {
            cut = true;
        }
    }
    return cut;
}

void SectionReader::skipBlock(SectionKeyword block) {
    // A limit of zero keeps nothing: every line up to the end line is read and dropped, and the
    // cut flag is ignored.
    readBlock(block, 0, nullptr);
}

std::string keptText(std::string text, std::string_view file, const char* what) {
    if (text.size() > maxNameBytes) {
        std::size_t end = maxNameBytes;
        // Walks back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character's
        // first byte. Example: if the byte at maxNameBytes is the second of a two-byte character,
        // end steps back one and that whole character goes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
            --end;
        }
        text.resize(end);
        logFailure("Section file", std::string(file) + ": a " + what + " longer than " +
                                       std::to_string(maxNameBytes) + " bytes is cut");
    }
    return text;
}
