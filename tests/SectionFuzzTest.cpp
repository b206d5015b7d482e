// Randomised section files and installed-version records, parsed under every option, against
// what must hold whatever a server sends: the listing stays a consistent tree, the boxes follow
// the versions, and the parser's bounds hold.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Section.h"
#include "engine/SectionReader.h"
#include "support/CodePage.h"
#include "support/ProcessFigures.h"
#include "support/QvFileIO.h"

namespace {

// Fixed, so that a failure comes back on every run; the failure message names the file.
constexpr unsigned seed = 0x5EC7105;
constexpr int junkFiles = 800;
constexpr int treeFiles = 150;
constexpr std::size_t maxListed = 1000;
constexpr int maxNesting = 64;

const std::vector<std::string> keywords = {
    "NAME", "NOAUTO", "DESC",   "ENDDESC", "VERSION", "FOLDER", "SUBFOLDER",
    "URL",  "DELETE", "RENAME", "NOTE",    "ENDNOTE", "END",
};
// Names that look like keywords, markers, padding or nothing at all.
const std::vector<std::string> names = {
    "Game", "Maps", "maps", "Arena", "A", "MAYBE", "MAYBE2", "end", "M\xFCsic", " Pad ", "",
};
const std::vector<std::string> versions = {
    "1", "1.0a", "1.0A", "2", "beta 3", "MAYBE", "MAYBE2", "maybe2", "\xC9t\xE9",
};

using Random = std::mt19937;

int below(Random& random, int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
}

bool chance(Random& random, int percent) {
    return below(random, 100) < percent;
}

template <class T>
const T& pick(Random& random, const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(random, static_cast<int>(from.size())))];
}

std::string padded(Random& random, const std::string& text) {
    static const std::vector<std::string> pads = {" ", "\t", "  \t", " \x0B"};
    return (chance(random, 50) ? pick(random, pads) : "") + text +
           (chance(random, 50) ? pick(random, pads) : "");
}

std::string randomBytes(Random& random, int most) {
    std::string bytes(static_cast<std::size_t>(below(random, most + 1)), '\0');
    // Line ends and NUL more often than chance would give them.
    static const std::vector<char> favoured = {'\r', '\n', '\0', ' ', '\t'};
    for (char& c : bytes) {
        c = chance(random, 20) ? pick(random, favoured) : static_cast<char>(below(random, 256));
    }
    return bytes;
}

/// The section names of one file. Two sections of one name send the parser back to the first
/// one's lines each time it meets the second, often until it has listed 1000 sections: slow, so
/// only a few files repeat names.
class Names {
  public:
    Names(Random& random, bool repeat) : random_(random), repeat_(repeat) {}

    std::string next() {
        if (repeat_) {
            return names[static_cast<std::size_t>(below(random_, 3))];
        }
        std::string name = chance(random_, 90) ? pick(random_, names) : "";
        if (name.empty() || !given_.insert(name).second) {
            name = "S" + std::to_string(given_.size());
            given_.insert(name);
        }
        return name;
    }

    bool repeats() const { return repeat_; }

    /// A name given before, or any.
    std::string any() const {
        if (given_.empty() || chance(random_, 30)) {
            return pick(random_, names);
        }
        auto at = given_.begin();
        std::advance(at, below(random_, static_cast<int>(given_.size())));
        return *at;
    }

  private:
    Random& random_;
    bool repeat_;
    std::set<std::string> given_;
};

/// What a file holds beyond what the parser keeps, besides sections nested too deep.
enum class Oversized { nothing, line, description };

/// Lines of a section file without any order, some of them runs of sections nested deeper than
/// the parser follows.
std::vector<std::string> junkLines(Random& random, Names& sectionNames, Oversized oversized) {
    std::vector<std::string> lines;
    if (chance(random, 90)) {
        lines.emplace_back("NAME");
    }
    // Listing costs about the number of sections times the length of the file: most files are
    // short, and few nest past the bound.
    const int items = below(random, chance(random, 10) ? 80 : 30);
    const bool deep = chance(random, 3);
    if (sectionNames.repeats()) {
        // Whole top-level sections, so that a repeated name is met again and again.
        for (int section = 4 + below(random, 4); section > 0; --section) {
            lines.insert(lines.end(), {sectionNames.next(), "", "VERSION", pick(random, versions),
                                       "END", "NAME"});
        }
    }
    if (oversized != Oversized::nothing) {
        const std::string chunk(std::size_t{64} * 1024, 'x');
        const bool description = oversized == Oversized::description;
        lines.insert(lines.end(), {sectionNames.next(), description ? "DESC" : ""});
        for (int piece = 0; piece < 17; ++piece) {
            if (description) {
                lines.push_back(chunk);
            } else {
                lines.back() += chunk;
            }
        }
        lines.emplace_back(description ? "ENDDESC" : "END");
    }
    for (int i = 0; i < items; ++i) {
        const int kind = below(random, 100);
        if (kind < 30) {
            const std::string& keyword = pick(random, keywords);
            lines.push_back(chance(random, 80) ? keyword : padded(random, keyword));
            // Mostly a name of its own, so that few files repeat one.
            if (keyword == "NAME" && chance(random, 90)) {
                lines.push_back(sectionNames.next());
            }
        } else if (kind < 45) {
            lines.push_back(padded(random, sectionNames.next()));
        } else if (kind < 52) {
            lines.emplace_back("VERSION");
            lines.push_back(pick(random, versions));
        } else if (kind < 60) {
            lines.push_back(chance(random, 50) ? "" : padded(random, ""));
        } else if (kind < 70) {
            lines.push_back("maps/" + sectionNames.any() + std::to_string(below(random, 9)));
        } else if (kind < 78) {
            lines.push_back(randomBytes(random, 20));
        } else if (kind < 83) {
            // A run of nested sections, now and then deeper than the parser goes.
            const int depth = deep ? maxNesting + below(random, 40) : below(random, 8);
            for (int level = 0; level < depth; ++level) {
                lines.emplace_back("NAME");
                lines.push_back(sectionNames.next());
                lines.push_back(chance(random, 70) ? "" : pick(random, keywords));
            }
            const int ends = below(random, depth + 2);
            for (int end = 0; end < ends; ++end) {
                lines.emplace_back("END");
            }
        } else if (kind < 90) {
            const bool note = chance(random, 50);
            lines.emplace_back(note ? "NOTE" : "DESC");
            for (int text = below(random, 4); text > 0; --text) {
                lines.push_back(chance(random, 20) ? pick(random, keywords)
                                                   : "text " + std::to_string(text));
            }
            if (chance(random, 85)) {
                lines.emplace_back(note ? "ENDNOTE" : "ENDDESC");
            }
        } else {
            // A keyword with its argument lines.
            static const std::vector<std::string> withArgument = {"FOLDER", "SUBFOLDER", "URL",
                                                                  "DELETE", "RENAME"};
            const std::string& keyword = pick(random, withArgument);
            lines.push_back(keyword);
            lines.push_back(sectionNames.any());
            if (keyword == "RENAME") {
                lines.push_back(sectionNames.any());
            }
        }
    }
    return lines;
}

/// Joins lines with one line end for the whole file or, when `mixed`, now and then a random one
/// for each line (a CR end and an empty line's LF then read as one CR LF).
std::string joined(Random& random, const std::vector<std::string>& lines, bool mixed = true) {
    static const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    const int style = below(random, mixed ? 4 : 3);
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += style < 3 ? ends[static_cast<std::size_t>(style)] : pick(random, ends);
    }
    if (!text.empty() && chance(random, 10)) {
        text.pop_back();  // no line end after the last line
    }
    return text;
}

/// Records of installed versions, well formed or not.
std::string junkInstalled(Random& random, const Names& sectionNames) {
    std::vector<std::string> lines;
    for (int record = below(random, 6); record > 0; --record) {
        const int kind = below(random, 10);
        if (kind < 7) {
            lines.insert(lines.end(), {"NAME", padded(random, sectionNames.any()), "VERSION",
                                       pick(random, versions)});
        } else if (kind < 8) {
            lines.push_back(pick(random, keywords));
        } else if (kind < 9) {
            lines.emplace_back("NAME");
        } else {
            lines.push_back(randomBytes(random, 12));
        }
    }
    return joined(random, lines);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char c : bytes.substr(0, 1500)) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n\n";
        } else if (b < 0x20 || b >= 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        } else {
            text += c;
        }
    }
    return bytes.size() > 1500 ? text + "..." : text;
}

#ifdef _WIN32
const char* const NULL_DEVICE = "NUL";
// The log keeps the bytes as written: a descriptor in text mode would add a CR to each LF.
constexpr int BINARY = O_BINARY;

long long readAt(int file, char* into, std::size_t size, long long offset) {
    if (_lseeki64(file, offset, SEEK_SET) < 0) {
        return -1;
    }
    return _read(file, into, static_cast<unsigned>(size));
}
#else
const char* const NULL_DEVICE = "/dev/null";
constexpr int BINARY = 0;

long long readAt(int file, char* into, std::size_t size, long long offset) {
    return pread(file, into, size, static_cast<off_t>(offset));
}
#endif

/// Sends the standard output (the parser prints every name it reads) to a sink and the standard
/// error stream to a log while it lives. Test results are written only outside its scope.
class Silenced {
  public:
    Silenced(int out, int err) {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
    }
    ~Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

  private:
    int savedOut_;
    int savedErr_;
};

/// The options of one listing.
struct Options {
    bool autoSelect;
    bool installedonly;
};

const std::vector<Options> allOptions = {
    {false, false}, {false, true}, {true, false}, {true, true}};

/// An install directory whose working folder holds the section file, the installed versions and
/// the record of carried-over versions; runs the parser quietly and keeps what it logged.
class SectionFuzz : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        mainpath_ = directory_.path().toStdString() + "/";
        std::filesystem::create_directory(mainpath_ + "Installer");
        sectionPath_ = mainpath_ + "Installer/sections.txt";
        installedPath_ = mainpath_ + "Installer/installedversions.txt";
        trackPath_ = mainpath_ + "Installer/track.txt";
        sink_ = open(NULL_DEVICE, O_WRONLY | BINARY);
        log_ = open((mainpath_ + "log.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | BINARY,
                    0600);
        ASSERT_GE(sink_, 0);
        ASSERT_GE(log_, 0);
    }
    void TearDown() override {
        track_.reset();
        close(sink_);
        close(log_);
    }

    void write(const std::string& sections, const std::string& installed) const {
        std::ofstream(sectionPath_, std::ios::binary) << sections;
        if (installed.empty()) {
            std::filesystem::remove(installedPath_);  // the parser creates it empty
        } else {
            std::ofstream(installedPath_, std::ios::binary) << installed;
        }
    }

    /// Runs `work` with the output silenced; returns what it logged.
    std::string quietly(const std::function<void()>& work) {
        struct stat before {};
        fstat(log_, &before);
        {
            const Silenced silenced(sink_, log_);
            work();
        }
        struct stat after {};
        fstat(log_, &after);
        std::string logged(static_cast<std::size_t>(after.st_size - before.st_size), '\0');
        const long long got = readAt(log_, logged.data(), logged.size(), before.st_size);
        logged.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return logged;
    }

    /// A fresh reader and first section over the section file, listed under `options`, with a
    /// fresh record of carried-over versions.
    struct Listing {
        std::shared_ptr<Section> first;
        Section::List sections;
        std::string log;
    };
    Listing list(Options options) {
        freshTrack();
        Listing listing;
        listing.log = quietly([&] {
            listing.first = std::make_shared<Section>(
                mainpath_, std::make_shared<SectionReader>(sectionPath_, "sections.txt"));
            listing.sections =
                listing.first->getSections(options.autoSelect, options.installedonly, track_.get());
        });
        return listing;
    }

    void freshTrack() {
        track_.reset();  // closes the record, which Windows keeps otherwise
        std::filesystem::remove(trackPath_);
        track_ = std::make_shared<QvFileIO>(trackPath_);
    }
    std::string track() const { return readAll(trackPath_); }

    QTemporaryDir directory_;
    std::string mainpath_;
    std::string sectionPath_;
    std::string installedPath_;
    std::string trackPath_;
    int sink_ = -1;
    int log_ = -1;
    // Where version records go.
    std::shared_ptr<QvFileIO> track_;
};

int indexOf(const Section::List& sections, const Section* section) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].get() == section) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool autoSelectedBelow(const Section& section, bool autoSelect) {
    for (const Section* above = section.parent(); above != nullptr; above = above->parent()) {
        if (above->noauto()) {
            return false;
        }
    }
    return autoSelect;
}

/// What each box must show: disabled when up to date (and then checked) or, with
/// `installedonly`, when not installed (and then unchecked); otherwise checked as the options
/// and the NOAUTO lines of the section and its ancestors say.
std::string boxRule(const Section& section, Options options) {
    const bool installed = section.oldver() != Section::MAYBE2;
    // A version line that reads "MAYBE2" matches a section that is not installed.
    const bool upToDate = sameIgnoringCase(section.currentver(), section.oldver());
    const bool enabled = !(upToDate || (options.installedonly && !installed));
    const bool selected =
        enabled ? autoSelectedBelow(section, options.autoSelect) && !section.noauto() : installed;
    return std::string(enabled ? "enabled," : "disabled,") + (selected ? "on" : "off");
}

std::string boxShown(const Section& section) {
    return std::string(section.isEnabled() ? "enabled," : "disabled,") +
           (section.isSelected() ? "on" : "off");
}

/// The record of carried-over versions that a listing writes: one for each section that is
/// up to date, in listing order.
std::string expectedTrack(const Section::List& sections) {
    std::string records;
    for (const auto& section : sections) {
        if (!section->isEnabled() && section->oldver() != Section::MAYBE2) {
            records +=
                toCodePage("NAME\n" + section->name() + "\nVERSION\n" + section->oldver()) + "\r\n";
        }
    }
    return records;
}

/// One line per section: what two listings of one file must share.
std::vector<std::string> describe(const Section::List& sections) {
    std::vector<std::string> lines;
    for (const auto& section : sections) {
        lines.push_back(section->name() + " < " +
                        std::to_string(indexOf(sections, section->parent())) + " " +
                        section->currentver() + " " + section->oldver() + " " +
                        (section->noauto() ? "noauto " : "") + boxShown(*section));
    }
    return lines;
}

/// The faults in a listing of `first`, whatever the file held; empty when there are none.
std::vector<std::string> faults(const Section& first, const Section::List& sections,
                                Options options, const std::string& log, const std::string& track) {
    std::vector<std::string> found;
    const auto fault = [&](std::size_t at, const std::string& what) {
        found.push_back("section " + std::to_string(at) + " (" + sections[at]->name() +
                        "): " + what);
    };
    if (sections.size() > maxListed) {
        found.push_back(std::to_string(sections.size()) + " sections listed");
    }
    if (first.exists() != !sections.empty() || (!sections.empty() && sections[0].get() != &first)) {
        found.emplace_back("the listing does not start with the first section");
    }
    std::set<const Section*> seen;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = *sections[i];
        if (!seen.insert(&section).second) {
            fault(i, "listed twice");
        }
        if (!section.exists()) {
            fault(i, "listed but does not exist");
        }
        const Section* parent = section.parent();
        if (parent != nullptr &&
            (indexOf(sections, parent) < 0 || indexOf(sections, parent) >= static_cast<int>(i))) {
            fault(i, "its parent is not listed before it");
        }
        int chain = 0;
        for (const Section* above = parent;
             above != nullptr && chain <= static_cast<int>(maxListed); above = above->parent()) {
            ++chain;
        }
        if (section.numParents() != chain || chain > maxNesting) {
            fault(i, std::to_string(section.numParents()) + " parents counted, " +
                         std::to_string(chain) + " in the chain");
        }
        if (boxShown(section) != boxRule(section, options)) {
            fault(i, "box " + boxShown(section) + ", wanted " + boxRule(section, options) +
                         " (version " + section.currentver() + ", installed " + section.oldver() +
                         ")");
        }
    }
    if (track != expectedTrack(sections)) {
        found.push_back("carried-over versions:\n" + escaped(track) + "\nwanted\n" +
                        escaped(expectedTrack(sections)));
    }
    // Only the parser's own bounds may speak: a file that cannot be opened, say, is a fault.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("\tat ") && !line.starts_with("Section file: ") &&
            !line.starts_with("Line too long: ")) {
            found.push_back("logged: " + line);
        }
    }
    if (log.find("more than 1000 sections") != std::string::npos && sections.size() != maxListed) {
        found.push_back("the count bound spoke after " + std::to_string(sections.size()) +
                        " sections");
    }
    return found;
}

std::string joinedFaults(const std::vector<std::string>& found) {
    std::string text;
    for (std::size_t i = 0; i < found.size() && i < 10; ++i) {
        text += found[i] + "\n";
    }
    return found.size() > 10 ? text + "...\n" : text;
}

TEST_F(SectionFuzz, RandomFilesListConsistently) {
    Random random(seed);
    // Counted after the first file: what the system's runtime opens once and keeps (on Windows,
    // one handle during the first file) is open by then, and a leak grows with every file.
    std::optional<long> openAfterFirst;
    for (int file = 0; file < junkFiles && !HasFailure(); ++file) {
        if (file == 1) {
            track_.reset();
            openAfterFirst = openFileCount();
        }
        // Now and then, as they are slow: repeated names, and a line or a description longer
        // than the parser keeps.
        Names sectionNames(random, file % 400 == 3);
        const Oversized oversized = file % 200 != 1         ? Oversized::nothing
                                    : (file / 200) % 2 == 0 ? Oversized::line
                                                            : Oversized::description;
        const std::string text = joined(random, junkLines(random, sectionNames, oversized));
        const std::string installed = chance(random, 70) ? junkInstalled(random, sectionNames) : "";
        write(text, installed);
        SCOPED_TRACE("file " + std::to_string(file) + ":\n" + escaped(text) +
                     "\ninstalled versions:\n" + escaped(installed));

        // Every option now and then, one of them otherwise.
        const bool everyOption = chance(random, 10);
        const std::size_t only = static_cast<std::size_t>(below(random, 4));
        for (std::size_t o = 0; o < 4; ++o) {
            if (!everyOption && o != only) {
                continue;
            }
            const Options options = allOptions[o];
            SCOPED_TRACE(std::string("autoSelect ") + (options.autoSelect ? "on" : "off") +
                         ", installedonly " + (options.installedonly ? "on" : "off"));
            const Listing listing = list(options);
            const std::string found = joinedFaults(
                faults(*listing.first, listing.sections, options, listing.log, track()));
            ASSERT_EQ(found, "");
            if (listing.sections.empty() || !chance(random, 15)) {
                continue;
            }

            // Moving the shared reader about must not change what the next listing finds.
            const std::vector<std::string> shown = describe(listing.sections);
            quietly([&] {
                for (int moves = below(random, 4); moves > 0; --moves) {
                    Section& section = *pick(random, listing.sections);
                    section.returnToStart();
                    if (chance(random, 70)) {
                        section.skip();
                    }
                }
            });
            freshTrack();
            Section::List again;
            quietly([&] {
                again = listing.first->getSections(options.autoSelect, options.installedonly,
                                                   track_.get());
            });
            EXPECT_EQ(describe(again), shown);
            EXPECT_EQ(track(), expectedTrack(again));
        }
    }
    track_.reset();
    ASSERT_TRUE(openAfterFirst.has_value());
    EXPECT_EQ(openFileCount(), *openAfterFirst) << "files left open";
}

/// A section of a generated well-formed file, as the listing must show it.
struct Planned {
    std::string name;
    std::string version;
    std::string installed = Section::MAYBE2;
    bool upToDate = false;
    std::string desc;
    bool noauto = false;
    int parent = -1;
};

/// A well-formed section file with unique names: its lines and its sections in file order.
struct Plan {
    std::vector<std::string> lines;
    std::vector<Planned> sections;
};

const std::vector<std::string> words = {"maps",    "data/arena.pak", "http://host/x.zip", "Readme",
                                        "caf\xE9", "a b c",          "arena.pak"};

void planSection(Random& random, Plan& plan, int parent, int depth) {
    const int index = static_cast<int>(plan.sections.size());
    Planned section;
    static const std::vector<std::string> stems = {"S", "Map pack ", "M\xFCsic "};
    const std::string raw = pick(random, stems) + std::to_string(index);
    section.name = fromCodePage(raw);
    section.version = "1." + std::to_string(below(random, 5)) + (chance(random, 50) ? "b" : "");
    section.noauto = chance(random, 20);
    section.parent = parent;
    plan.lines.insert(plan.lines.end(), {padded(random, "NAME"), padded(random, raw)});
    if (section.noauto) {
        plan.lines.emplace_back("NOAUTO");
    }
    // The header reads the line after the name (and after NOAUTO) whatever it is.
    if (chance(random, 50)) {
        plan.lines.emplace_back("DESC");
        for (int line = below(random, 3); line > 0; --line) {
            const std::string& text = pick(random, words);
            plan.lines.push_back(padded(random, text));
            section.desc += fromCodePage(text) + "\n";
        }
        plan.lines.emplace_back("ENDDESC");
    } else {
        plan.lines.emplace_back("");
    }
    plan.sections.push_back(section);

    // The body: the version line, sub-sections and other lines in any order.
    const int children = depth < 5 && plan.sections.size() < 20 ? below(random, 3) : 0;
    const int others = below(random, 4);
    std::vector<int> body(static_cast<std::size_t>(1 + children + others), 2);
    body[0] = 0;
    std::fill_n(body.begin() + 1, children, 1);
    std::shuffle(body.begin(), body.end(), random);
    for (const int item : body) {
        if (item == 0) {
            plan.lines.insert(plan.lines.end(), {padded(random, "VERSION"), section.version});
        } else if (item == 1) {
            planSection(random, plan, index, depth + 1);
        } else {
            static const std::vector<std::vector<std::string>> bodyLines = {
                {"FOLDER", "maps"},
                {"SUBFOLDER", "data"},
                {"URL", "http://host/x.zip"},
                {"DELETE", "old.pak"},
                {"RENAME", "a.pak", "b.pak"},
                {"NOTE", "Restart the game", "ENDNOTE"},
                {"DESC", "more", "ENDDESC"},
                {"arena.pak"},
                {""},
                {" \t "},
            };
            const std::vector<std::string>& lines = pick(random, bodyLines);
            plan.lines.insert(plan.lines.end(), lines.begin(), lines.end());
        }
    }
    plan.lines.emplace_back(padded(random, "END"));
}

/// Records for some of the planned sections, in any order, among records of other sections.
std::string plannedInstalled(Random& random, Plan& plan) {
    std::vector<std::vector<std::string>> records;
    for (Planned& section : plan.sections) {
        const int kind = below(random, 10);
        if (kind < 5) {
            continue;
        }
        std::string version = section.version;
        if (kind == 7) {
            std::transform(version.begin(), version.end(), version.begin(),
                           [](char c) { return c == 'b' ? 'B' : c; });
        } else if (kind > 7) {
            version = "0.9";
        }
        section.installed = version;
        section.upToDate = kind <= 7;
        records.push_back({"NAME", toCodePage(section.name), "VERSION", version});
    }
    records.push_back({"NAME", "Other", "VERSION", "1.0"});
    std::shuffle(records.begin(), records.end(), random);
    std::vector<std::string> lines;
    for (const auto& record : records) {
        lines.insert(lines.end(), record.begin(), record.end());
    }
    return joined(random, lines, false);
}

std::vector<std::string> plannedListing(const Plan& plan, Options options) {
    std::vector<std::string> lines;
    for (const Planned& section : plan.sections) {
        bool autoSelected = options.autoSelect;
        for (int above = section.parent; above >= 0;
             above = plan.sections[static_cast<std::size_t>(above)].parent) {
            autoSelected = autoSelected && !plan.sections[static_cast<std::size_t>(above)].noauto;
        }
        const bool installed = section.installed != Section::MAYBE2;
        const bool enabled = !(section.upToDate || (options.installedonly && !installed));
        const bool selected = enabled ? autoSelected && !section.noauto : installed;
        lines.push_back(section.name + " < " + std::to_string(section.parent) + " " +
                        section.version + " " + section.installed + " " +
                        (section.noauto ? "noauto " : "") + (enabled ? "enabled," : "disabled,") +
                        (selected ? "on" : "off"));
    }
    return lines;
}

std::string plannedTrack(const Plan& plan) {
    std::string records;
    for (const Planned& section : plan.sections) {
        if (section.upToDate) {
            records +=
                toCodePage("NAME\n" + section.name + "\nVERSION\n" + section.installed) + "\r\n";
        }
    }
    return records;
}

TEST_F(SectionFuzz, WellFormedFilesListAsWritten) {
    Random random(seed + 1);
    for (int file = 0; file < treeFiles && !HasFailure(); ++file) {
        Plan plan;
        // Now and then more top-level sections than the nesting bound: they do not nest.
        const int topLevel =
            chance(random, 3) ? maxNesting + below(random, 20) : 1 + below(random, 3);
        for (int section = 0; section < topLevel; ++section) {
            planSection(random, plan, -1, 0);
        }
        const std::string text = joined(random, plan.lines, false);
        const std::string installed = plannedInstalled(random, plan);
        write(text, installed);
        SCOPED_TRACE("file " + std::to_string(file) + ":\n" + escaped(text) +
                     "\ninstalled versions:\n" + escaped(installed));

        const Options options = pick(random, allOptions);
        const Listing listing = list(options);
        EXPECT_EQ(describe(listing.sections), plannedListing(plan, options));
        std::vector<std::string> descs;
        std::vector<std::string> plannedDescs;
        for (std::size_t i = 0; i < listing.sections.size() && i < plan.sections.size(); ++i) {
            descs.push_back(listing.sections[i]->desc());
            plannedDescs.push_back(plan.sections[i].desc);
        }
        EXPECT_EQ(descs, plannedDescs);
        EXPECT_EQ(track(), plannedTrack(plan));
        EXPECT_EQ(listing.log, "");
    }
}

}  // namespace
