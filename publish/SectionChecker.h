#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "publish/Findings.h"
#include "publish/ServerTree.h"

class SectionReader;
enum class SectionKeyword;

/// Checks one section file of a server tree against the rules of the format, reading it with
/// the updater's own reader (Windows-1252, any line end, lines trimmed), and reports what
/// is wrong with its line: unknown keywords, missing END, VERSION, ENDDESC or ENDNOTE, file
/// lines before URL or FOLDER, paths that leave the install directory, sub-sections named
/// like an ancestor, names used twice, files and archives that are missing from the tree or
/// cannot be read, archives without the entries of their folders, and files saved as UTF-8.
class SectionChecker {
  public:
    /// Where a section name was first used: for names shared across section files.
    using NameUses = std::map<std::string, std::string>;

    SectionChecker(const ServerTree& tree, Findings& findings, NameUses& names);
    ~SectionChecker();
    SectionChecker(const SectionChecker&) = delete;
    SectionChecker& operator=(const SectionChecker&) = delete;

    /// Checks the section file at `path` under the server folder.
    void check(const std::string& path);
    /// How many file lines named files on other hosts, which are not checked.
    std::size_t elsewhere() const { return elsewhere_; }
    /// How many plain files and archives of the tree the section files checked so far name.
    std::size_t files() const { return files_.size(); }
    std::size_t archives() const { return archiveEntries_.size(); }

  private:
    struct Open {
        std::string name;
        std::size_t line = 0;
        int versions = 0;
        std::optional<std::string> folder;
        std::optional<std::string> url;
    };

    std::optional<std::string> next();
    /// Notes whether a line read is Windows-1252 text or UTF-8 (which the updater garbles).
    void noteEncoding(const std::string& line);
    /// Reads the argument line of the keyword on line `at`; none (reported) when it is missing
    /// or is itself one of the keywords that are never arguments.
    std::optional<std::string> argument(const std::string& keyword, std::size_t at);
    void openSection(std::size_t at);
    void header();
    void body(const std::string& line);
    /// Reads the text block that `opening` ("DESC" or "NOTE") opened on line `at`.
    void block(SectionKeyword opening, std::size_t at);
    void folderLine(SectionKeyword keyword, std::size_t at);
    void fileLine(const std::string& line);
    void archive(const std::string& path, const std::string& line, const std::string& folder);
    /// The path `folder` + `name` under the install directory, ending with "/" (a folder to go
    /// on from); none, reported, when it leads outside or no FOLDER came first.
    std::optional<std::string> confined(const std::string& keyword, const std::string& folder,
                                        const std::string& name);
    void error(std::size_t line, const std::string& message);
    void warning(std::size_t line, const std::string& message);

    const ServerTree& tree_;
    Findings& findings_;
    NameUses& names_;
    std::string path_;
    std::unique_ptr<SectionReader> reader_;
    std::size_t number_ = 0;
    // A keyword met where an argument belonged, read again as a keyword.
    std::optional<std::string> pending_;
    std::vector<Open> open_;
    std::size_t sections_ = 0;
    std::size_t elsewhere_ = 0;
    // The first line that reads as UTF-8 with letters beyond ASCII, and whether any line
    // cannot be UTF-8: then the file is Windows-1252 as it should be.
    std::optional<std::pair<std::size_t, std::string>> utf8Line_;
    bool codePageLine_ = false;
    std::set<std::string> files_;
    // Archives named more than once are read once.
    std::map<std::string, std::vector<std::string>> archiveEntries_;
};
