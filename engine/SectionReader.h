#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QvFileIO;

/// The lines of the section language. A line is compared whole, after trimming; every line
/// that is no keyword is a file line (or an argument, where a keyword takes one).
enum class SectionKeyword {
    blank,
    name,
    end,
    version,
    folder,
    subfolder,
    url,
    remove,  // "DELETE"
    rename,
    note,
    desc,
    noauto,
    file,
};

/// The keyword that `line` is, or `file` for any other non-empty line.
SectionKeyword keywordOf(std::string_view line);
/// The keyword's own spelling in a section file ("NAME", "DELETE", ...); empty for blank and
/// file lines.
std::string_view keywordText(SectionKeyword keyword);
/// How many argument lines follow the keyword: the line after "FOLDER", the two after "RENAME",
/// the version after "VERSION", the name after "NAME".
int argumentLines(SectionKeyword keyword);
/// The line that ends a block of text lines ("ENDNOTE" after "NOTE", "ENDDESC" after "DESC");
/// empty for every other keyword.
std::string_view blockEnd(SectionKeyword keyword);
/// Whether `line` is read as "NAME", "END" or "VERSION" wherever it stands: no argument, name or
/// text line may be one of them.
bool isStructural(std::string_view line);
/// Whether a file line names a zip archive: its last three characters are "zip" in any case.
bool isArchiveName(std::string_view file);

/// `text` cut to what the program keeps of a name or a version, at a character's start, with a
/// line in the error log naming `file` and `what` when it is cut.
std::string keptText(std::string text, std::string_view file, const char* what);

/// What the header of a section says: the lines from its "NAME" line to its body.
struct SectionHeader {
    std::string name;
    bool noauto = false;
    /// The reading position just after the name line.
    std::int64_t start = 0;
    /// The reading position of the description's first line; -1 without a description.
    std::int64_t descStart = -1;
};

/// One step of a section's body as the installation carries it out: a keyword with the
/// argument lines it takes, or a file line. "NAME" is returned before its header, "DESC" and
/// "NOTE" before their text, which the caller reads with `readBlock` or passes over with
/// `skipBlock`.
struct SectionStatement {
    SectionKeyword keyword = SectionKeyword::blank;
    /// Where the statement's first line starts.
    std::int64_t position = 0;
    /// The file line, or the first argument ("FOLDER", "SUBFOLDER", "URL", "DELETE", the old
    /// name of "RENAME", the value of "VERSION").
    std::string first;
    /// The new name of "RENAME".
    std::string second;
};

/// The one reader of a section file: lines and keywords, a section's header, a section's body
/// step by step, text blocks, and whole sections passed over. Every section of a file shares
/// the file's reader, so reading for one section moves the reading position of all of them.
class SectionReader {
  public:
    /// Told the name of every section whose header is read (a diagnostic trace); may be empty.
    using Trace = std::function<void(const std::string& name)>;

    /// Reads the file through `file`; `fileName` names it in error-log lines.
    SectionReader(std::shared_ptr<QvFileIO> file, std::string fileName, Trace trace = {});
    /// Reads the file at `path`, which `fileName` names in error-log lines.
    SectionReader(const std::string& path, std::string fileName, Trace trace = {});
    ~SectionReader();
    SectionReader(const SectionReader&) = delete;
    SectionReader& operator=(const SectionReader&) = delete;

    const std::string& fileName() const { return fileName_; }
    QvFileIO& file() { return *file_; }

    /// Whether anything but white space remains.
    bool hasNext();
    /// The next line, trimmed; the empty text at the end of the file, where no keyword matches.
    std::string nextLine();
    /// The next line, trimmed; none at the end of the file.
    std::optional<std::string> readLine();
    /// Where the next line starts.
    std::int64_t position() const;
    /// Reads on from `position`, taken before, on a fresh handle; false when the file cannot be
    /// opened again.
    bool returnTo(std::int64_t position);
    /// Reads on from `position`, taken before, on the handle held.
    void moveTo(std::int64_t position);
    /// Lets go of the file between readings; the position is kept.
    void close();

    /// Reads a section's header from the reading position: an optional "NAME" line, the name,
    /// then one line, kept only when it is "NOAUTO" (then one more) or "DESC" (then the
    /// description, passed over). None when the file ends before the name or right after it.
    /// A name longer than the program keeps is cut, and a description too long for it noted.
    std::optional<SectionHeader> readHeader();
    /// Passes over the lines of a body up to and including its "END", the sub-sections in it
    /// with their own. `depth` is the body's nesting level; a "NAME" that would nest deeper
    /// than the program follows is read as a plain line and sets `tooDeep`.
    void skipBody(int depth, bool* tooDeep = nullptr);
    /// The next step of a body, with its argument lines read.
    SectionStatement nextStatement();
    /// Reads the lines of the "DESC" or "NOTE" block that `block` opened, up to and including
    /// its end line or the end of the file. Each line that still fits, with the "\n" it gets,
    /// under `limit` bytes together with what `into` holds is appended to `into`; with no `into`
    /// they are only counted. True when a line did not fit and was left out.
    bool readBlock(SectionKeyword block, std::size_t limit, std::string* into);
    /// Passes over the rest of the block that `block` opened.
    void skipBlock(SectionKeyword block);

  private:
    std::shared_ptr<QvFileIO> file_;
    std::string fileName_;
    Trace trace_;
};
