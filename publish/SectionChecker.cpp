/*
 * Checks one section file at a time the way the updater reads it, and one checker is reused across
 * the files of a tree. check() resets the per-file state, then pulls lines through next(), which
 * numbers them, replays a keyword that was met where an argument belonged, and notes each line's
 * encoding. Top-level lines must open a section with NAME. Inside a section, body() handles each
 * keyword against a stack of open sections that carries each one's FOLDER, URL and VERSION count.
 * File lines are resolved through the ServerTree into files_ or into archive listings cached in
 * archiveEntries_. Those, elsewhere_ and the shared names map add up over every file checked.
 */
#include "publish/SectionChecker.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "engine/SafePath.h"
#include "engine/SectionLimits.h"
#include "engine/SectionReader.h"
#include "publish/ManifestWriter.h"
#include "publish/ZipListing.h"
#include "support/CodePage.h"
#include "support/ReleaseManifest.h"

namespace {

// A word in capitals that is no keyword is most likely a misspelt one, not a file name.
bool looksLikeKeyword(const std::string& line) {
    // Only capitals and underscores count, so "ENDDSEC" looks like a keyword while "README.TXT"
    // does not, because of its dot; an empty line never does.
    return !line.empty() && std::all_of(line.begin(), line.end(),
                                        [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF.
bool isUtf8(std::string_view text) {
    // Each pass decodes one character. The lead byte gives the length and its payload bits: C3 A9
    // gives length 2, code 0x03, then (0x03 << 6) | 0x29 = 0xE9. Leads C0 and C1 are left out
    // because they only form overlong two-byte codes. A lone continuation byte or a lead from F5
    // up falls to the failing branch.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07U;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0FU;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1FU;
        } else if (lead >= 0x80) {
            return false;
        }
        // A sequence cut off by the end of the text.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Every byte after the lead must have the form 10xxxxxx.
            if ((next & 0xC0U) != 0x80) {
                return false;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        // Three- and four-byte forms must not encode a value that a shorter form could hold, and
        // must not fall in the surrogate range or above U+10FFFF. Two-byte overlong forms were
        // already excluded by the lead range.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

// The blank-delimited word of `text` around its first byte beyond ASCII, at most 40 bytes.
std::string wordBeyondAscii(const std::string& text) {
    // This is the index of the first byte at or above 0x80, or the text's size if there is none.
    // The caller only passes a line that holds such a byte.
    const auto at = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        text.begin());
    // This finds the last blank at or before that byte; with no blank, the word starts at 0.
    const std::size_t before = text.rfind(' ', at);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    // With no blank after it, find gives npos and min clamps the end to the text's size.
    std::size_t end = std::min(text.find(' ', at), text.size());
    end = std::min(end, start + 40);
    // Not in the middle of a character.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80) {
        --end;
    }
    return text.substr(start, end - start);
}

}  // namespace

SectionChecker::SectionChecker(const ServerTree& tree, Findings& findings, NameUses& names)
    : tree_(tree), findings_(findings), names_(names) {}

SectionChecker::~SectionChecker() = default;

void SectionChecker::error(std::size_t line, const std::string& message) {
    findings_.error(path_, line, message);
}

void SectionChecker::warning(std::size_t line, const std::string& message) {
    findings_.warning(path_, line, message);
}

// A pending keyword is handed back without advancing number_, since its line was already counted
// when it was first read.
std::optional<std::string> SectionChecker::next() {
    if (pending_) {
        return std::exchange(pending_, std::nullopt);
    }
    if (!reader_->hasNext()) {
        return std::nullopt;
    }
    // number_ is the 1-based number of the line just read, and empty lines count too.
    ++number_;
    auto line = reader_->readLine();
    if (line) {
        noteEncoding(*line);
    }
    return line;
}

// ASCII lines say nothing about the encoding. A non-ASCII line that is not valid UTF-8 proves the
// file is Windows-1252. Only the first valid UTF-8 line is kept, with its number, for the warning.
void SectionChecker::noteEncoding(const std::string& line) {
    // The reader decoded the line from Windows-1252: encoding it again gives the file's bytes.
    const std::string bytes = toCodePage(line);
    if (isAscii(bytes)) {
        return;
    }
    if (!isUtf8(bytes)) {
        codePageLine_ = true;
    } else if (!utf8Line_) {
        utf8Line_.emplace(number_, bytes);
    }
}

// Every per-file member is reset here because the checker is reused. files_, archiveEntries_,
// elsewhere_ and names_ are not reset, so they add up over the whole tree.
void SectionChecker::check(const std::string& path) {
    path_ = path;
    reader_ = std::make_unique<SectionReader>(tree_.local(path), path);
    number_ = 0;
    pending_.reset();
    open_.clear();
    sections_ = 0;
    utf8Line_.reset();
    codePageLine_ = false;
    bool any = false;
    // Empty lines are dropped here at every depth. header() and block() read their own lines and
    // handle emptiness themselves.
    while (const auto line = next()) {
        if (line->empty()) {
            continue;
        }
        // Once a section is open, every line goes to body(), which nests on NAME and pops on END.
        if (!open_.empty()) {
            body(*line);
        } else if (keywordOf(*line) == SectionKeyword::name) {
            any = true;
            openSection(number_);
        } else {
            error(number_,
                  inQuotes(*line) + " stands outside any section: a section starts with NAME");
        }
    }
    // Every section still open at the end of the file is reported at its NAME line.
    for (const Open& open : open_) {
        error(open.line, "the section " + inQuotes(open.name) + " has no END");
    }
    if (!any) {
        error(0, "the file holds no section: the updater leaves it out");
    }
    // The UTF-8 warning is given only when no line contradicts UTF-8. It shows the word as saved
    // and as the updater decodes it.
    if (utf8Line_ && !codePageLine_) {
        const std::string word = wordBeyondAscii(utf8Line_->second);
        warning(utf8Line_->first,
                "the file is saved as UTF-8, but the updater reads Windows-1252: " +
                    inQuotes(word) + " shows as " + inQuotes(fromCodePage(word)) +
                    "; save it as Windows-1252 (iconv -f UTF-8 -t WINDOWS-1252)");
    }
}

// A missing argument is reported at the keyword's line and yields none. A keyword in the
// argument's place is reported and stored in pending_, so the next call to next() returns it and
// it is handled as a keyword.
std::optional<std::string> SectionChecker::argument(const std::string& keyword, std::size_t at) {
    auto value = next();
    if (!value) {
        error(at, keyword + " is the last line: the line it needs is missing");
    } else if (isStructural(*value)) {
        error(number_, keyword + " is followed by the keyword " + *value + " where it needs its " +
                           "own line");
        // The updater reads it as that keyword all the same.
        pending_ = value;
        return std::nullopt;
    }
    return value;
}

// at is the NAME line. If the name cannot be read, no section is pushed, and a replayed keyword is
// handled by the caller's loop.
void SectionChecker::openSection(std::size_t at) {
    const auto name = argument("NAME", at);
    if (!name) {
        return;
    }
    if (name->empty()) {
        error(number_, "the section name is empty");
    }
    // Too deep a nesting is reported, but the section is still pushed, so its END matches.
    if (open_.size() >= static_cast<std::size_t>(maxSectionDepth)) {
        error(at, "sections nest deeper than " + std::to_string(maxSectionDepth) +
                      " levels: the updater does not read them");
    }
    // Testing for equality with limit + 1 reports only the first section past the limit; later
    // counts no longer match.
    if (++sections_ == static_cast<std::size_t>(maxSectionsPerFile) + 1) {
        error(at, "the file holds more than " + std::to_string(maxSectionsPerFile) +
                      " sections: the updater leaves the rest out");
    }
    // The name is compared with every open section, not only the direct parent.
    for (const Open& ancestor : open_) {
        if (ancestor.name == *name) {
            error(at, "the sub-section " + inQuotes(*name) +
                          " is named like its ancestor on line " + std::to_string(ancestor.line));
        }
    }
    // The first use of each name is kept as "path:line" in the map shared by all files, so a clash
    // in a later file points back to it.
    const std::string here = path_ + ":" + std::to_string(at);
    const auto [first, added] = names_.try_emplace(*name, here);
    if (!added) {
        error(at, "the section name " + inQuotes(*name) + " is used before, at " + first->second +
                      ": installed versions are looked up by name");
    }
    // The section is pushed even after errors, with no VERSION, FOLDER or URL yet, so that END
    // lines stay paired.
    open_.push_back({*name, at, 0, std::nullopt, std::nullopt});
    header();
}

// At most one NOAUTO is skipped. After that, a DESC block is expected. A NAME or END in its place
// is reported and then still handled by body(), so nesting stays right. An empty line is passed
// over, and at end of file nothing is reported here.
void SectionChecker::header() {
    auto line = next();
    if (line && keywordOf(*line) == SectionKeyword::noauto) {
        line = next();
    }
    if (!line) {
        return;
    }
    const SectionKeyword keyword = keywordOf(*line);
    if (keyword == SectionKeyword::desc) {
        block(SectionKeyword::desc, number_);
    } else if (keyword == SectionKeyword::name || keyword == SectionKeyword::end) {
        error(number_, "the line after a section's name (and NOAUTO) is " + *line +
                           ": the updater passes over it while it lists the sections; give the "
                           "section a DESC block first");
        body(*line);
    } else if (!line->empty()) {
        body(*line);
    }
}

// The block runs until the exact closing line. Keywords inside it are reported, but reading goes
// on. If the file ends first, the error goes on the opening line.
void SectionChecker::block(SectionKeyword opening, std::size_t at) {
    const std::string keyword(keywordText(opening));
    const std::string closing(blockEnd(opening));
    while (const auto line = next()) {
        if (*line == closing) {
            return;
        }
        if (isStructural(*line)) {
            error(number_, "a " + keyword + " block holds the keyword " + *line +
                               ", which the updater reads as a keyword there too");
        }
    }
    error(at, keyword + " has no " + closing);
}

void SectionChecker::body(const std::string& line) {
    // The keyword's line number is taken before argument() moves number_ on.
    const std::size_t at = number_;
    const SectionKeyword keyword = keywordOf(line);
    switch (keyword) {
        case SectionKeyword::name:
            openSection(at);
            break;
        case SectionKeyword::end:
            // Only VERSION lines counted for this innermost section count here; those of nested
            // sections do not. open_ is never empty here, because body() only runs inside a
            // section.
            if (open_.back().versions == 0) {
                error(open_.back().line, "the section " + inQuotes(open_.back().name) +
                                             " has no VERSION line of its own");
            }
            open_.pop_back();
            break;
        case SectionKeyword::version:
            if (const auto version = argument(line, at)) {
                if (version->empty()) {
                    error(number_, "the version is empty");
                }
                // Testing for equality reports the second VERSION once, and not any later ones.
                if (++open_.back().versions == 2) {
                    error(at,
                          "a second VERSION line in the section " + inQuotes(open_.back().name));
                }
            }
            break;
        case SectionKeyword::folder:
        case SectionKeyword::subfolder:
            folderLine(keyword, at);
            break;
        case SectionKeyword::url:
            if (const auto url = argument(line, at)) {
                if (!isAbsoluteUrl(*url)) {
                    error(number_,
                          "the URL " + inQuotes(*url) + " is not an http or https address");
                }
                // The URL is kept even when it is not absolute, so that later file lines still
                // resolve against it.
                open_.back().url = *url;
            }
            break;
        case SectionKeyword::remove:
        case SectionKeyword::rename:
            // argumentLines gives how many name lines follow the keyword. Each name is checked
            // against the section's current folder, or the root when there is none.
            for (int i = 0; i < argumentLines(keyword); ++i) {
                if (const auto name = argument(line, at)) {
                    confined(line, open_.back().folder.value_or(""), *name);
                }
            }
            break;
        case SectionKeyword::note:
        case SectionKeyword::desc:
            block(keyword, at);
            break;
        case SectionKeyword::noauto:
            warning(at, "NOAUTO counts only right after the section's name; here it does nothing");
            break;
        case SectionKeyword::blank:
            break;
        case SectionKeyword::file:
            // Lines of no other keyword arrive here as file lines. A closing word such as
            // "ENDDESC" with no opening block is reported, and substr(3) drops "END" to name the
            // missing opener, here "DESC".
            if (line == blockEnd(SectionKeyword::desc) || line == blockEnd(SectionKeyword::note)) {
                error(at, line + " without " + line.substr(3) + " before it");
            } else {
                fileLine(line);
            }
            break;
    }
}

// FOLDER "\" resets to the install root, and other FOLDER paths start from the root. SUBFOLDER
// continues from the current folder. When the path is refused, the folder stays as it was.
void SectionChecker::folderLine(SectionKeyword keyword, std::size_t at) {
    const auto name = argument(std::string(keywordText(keyword)), at);
    if (!name) {
        return;
    }
    Open& section = open_.back();
    if (keyword == SectionKeyword::folder) {
        if (*name == "\\") {
            section.folder = "";
        } else if (const auto path = confined("FOLDER", "", *name)) {
            section.folder = *path;
        }
    } else if (!section.folder) {
        error(at, "SUBFOLDER before the section's first FOLDER");
    } else if (const auto path = confined("SUBFOLDER", *section.folder, *name)) {
        section.folder = *path;
    }
}

std::optional<std::string> SectionChecker::confined(const std::string& keyword,
                                                    const std::string& folder,
                                                    const std::string& name) {
    // FOLDER itself is exempt from the rule that FOLDER must come first. A keyword of "file" gets
    // its own wording.
    if (keyword != "FOLDER" && !open_.back().folder) {
        error(number_, keyword == "file" ? "a file line before the section's first FOLDER"
                                         : keyword + " before the section's first FOLDER");
        return std::nullopt;
    }
    const auto path = confinedPath(folder + name);
    if (!path) {
        error(number_, keyword + " " + inQuotes(name) + " leads outside the install directory");
        return std::nullopt;
    }
    if (const std::string why = pathRefusal(folder + name); !why.empty()) {
        error(number_, keyword + " " + inQuotes(name) + " is refused by the updater: it " + why);
        return std::nullopt;
    }
    // A trailing "/" is added so that folder + name joins: "data/" followed by "maps" gives
    // "data/maps/". An empty path stays empty, meaning the root.
    return path->empty() || path->ends_with('/') ? *path : *path + "/";
}

void SectionChecker::fileLine(const std::string& line) {
    const Open& section = open_.back();
    // A server path exists only when the section has a URL and that URL joined with the line lies
    // under the base URL.
    const auto server =
        section.url ? tree_.pathOf(*section.url + line) : std::optional<std::string>();
    // A line in capitals is taken for a misspelt keyword unless a file of that name is really on
    // the server.
    if (looksLikeKeyword(line) && !(server && tree_.hasFile(*server))) {
        error(number_, inQuotes(line) +
                           " is not a keyword of the format (a file of that name is "
                           "not on the server either)");
        return;
    }
    if (line.size() < 3) {
        error(number_, "the file line " + inQuotes(line) + " is shorter than three characters");
        return;
    }
    // A missing URL is reported, but the path is still checked, so that both faults show.
    if (!section.url) {
        error(number_, "a file line before the section's first URL");
    }
    // inside records whether the file's own path passed, which decides the folder its archive
    // entries are checked under.
    const bool inside = confined("file", section.folder.value_or(""), line).has_value();
    if (!section.url) {
        return;
    }
    // Addresses outside the base URL are only counted, not checked.
    if (!server) {
        ++elsewhere_;
        return;
    }
    if (line.find('%') != std::string::npos) {
        warning(number_, "the file line " + inQuotes(line) +
                             " holds a %: a signed release lists files by their names as they "
                             "are on disk, not %-escaped");
    }
    if (!tree_.hasFile(*server)) {
        error(number_, "the file " + inQuotes(line) + " is missing from the server: " + *server +
                           " is not in the server folder");
        return;
    }
    // Archives have their entries checked and are counted in archiveEntries_. Plain files go into
    // a set, so a file named twice counts once.
    if (isArchiveName(line)) {
        archive(*server, line, inside ? section.folder.value_or("") : "");
    } else {
        files_.insert(*server);
    }
}

void SectionChecker::archive(const std::string& path, const std::string& line,
                             const std::string& folder) {
    // A listing is read once per server path. On a read failure, an empty list is cached, so later
    // mentions of that archive report nothing more.
    auto known = archiveEntries_.find(path);
    if (known == archiveEntries_.end()) {
        std::vector<std::string> names;
        try {
            for (const ZipListing::Entry& entry :
                 listZip(tree_.local(path), [](std::size_t) {}).entries) {
                // Folder entries are given a trailing "/" so that they compare with the parent
                // prefixes taken below.
                names.push_back(entry.folder && !entry.name.ends_with('/') ? entry.name + "/"
                                                                           : entry.name);
            }
        } catch (const ZipListingError& failure) {
            error(number_, "the archive " + inQuotes(line) + " cannot be read: " + failure.what());
            names.clear();
        }
        known = archiveEntries_.emplace(path, std::move(names)).first;
    }
    // The updater makes an archive's folders only from their own entries, one level at a time.
    std::set<std::string> folders;
    std::optional<std::string> homeless;
    std::size_t more = 0;
    for (const std::string& name : known->second) {
        if (!confinedPath(folder + name)) {
            error(number_, "the archive " + inQuotes(line) + " holds the entry " + inQuotes(name) +
                               ", which leads outside the install directory");
            continue;
        }
        if (const std::string why = entryRefusal(folder, name); !why.empty()) {
            error(number_, "the archive " + inQuotes(line) + " holds the entry " + inQuotes(name) +
                               ", which the updater refuses: it " + why);
            continue;
        }
        // The last "/" before the final character is found, so a folder entry also gets its
        // parent. For example, "a/b/" and "a/b/c.txt" give the parents "a/" and "a/b/". Names
        // shorter than two bytes have none.
        const std::size_t slash =
            name.size() < 2 ? std::string::npos : name.find_last_of('/', name.size() - 2);
        // An entry is placed when it is top-level or its parent folder was already seen earlier in
        // the listing. A folder is recorded only once it is placed itself, so "a/b/" listed before
        // "a/" does not place "a/b/c".
        if (slash == std::string::npos || folders.contains(name.substr(0, slash + 1))) {
            if (name.ends_with('/')) {
                folders.insert(name);
            }
        } else if (!homeless) {
            // Only the first misplaced entry is named, and the rest are counted.
            homeless = name;
        } else {
            ++more;
        }
    }
    if (homeless) {
        const std::string what = more == 0 ? " before an entry for its folder"
                                           : " and " + std::to_string(more) +
                                                 (more == 1 ? " more entry" : " more entries") +
                                                 " before the entries for their folders";
        error(number_, "the archive " + inQuotes(line) + " holds " + inQuotes(*homeless) + what +
                           ": the updater fails the section there (vsth-publish fix-zip adds the "
                           "folder entries)");
    }
}
