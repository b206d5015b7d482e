/*
 * Tests the reader of a file-entry list. Each case writes the list text, passed through crlf, to a
 * temporary file and calls SectionList::next until it yields nothing, then checks the local names
 * it kept and the lines logged to stderr. readList gathers both, and count tallies a phrase in the
 * log, so a test can prove there is exactly one log line per left-out entry. Cases cover entries
 * with no plain name, the program's own files, names some platforms refuse, repeats in any letter
 * case, and the caps on entries and on sections per run.
 */
#include "engine/SectionList.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "support/CapturedOutput.h"
#include "support/TestFiles.h"

namespace {

using Lines = std::vector<std::string>;

/// The local names that a list holding `text` gives, and what it logged.
struct Read {
    Lines names;
    // Everything written to stderr while the list was opened and read.
    std::string log;
};

// sectionsListed is passed unchanged to every next call; the last test sets it to 10000 to stand
// for sections that earlier files already listed.
Read readList(const std::string& text, std::size_t sectionsListed = 0) {
    const QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("filenames.txt")).toStdString();
    writeFile(path, crlf(text));
    // Capture begins before the list is constructed, so lines logged while opening the list are
    // caught as well as lines logged while reading it.
    const CapturedStderr errors;
    Read read;
    SectionList list(path);
    while (const std::optional<SectionList::Entry> entry = list.next(sectionsListed)) {
        EXPECT_EQ(entry->name, SectionList::fileName(entry->url));
        read.names.push_back(entry->name);
    }
    read.log = errors.text();
    return read;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    // Searching again from at + 1 also counts overlapping matches, so "aa" is found twice in
    // "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

TEST(SectionList, EntriesThatCannotBeLocalNamesAreLeftOutWithALine) {
    struct Case {
        const char* name;
        std::string list;
        Lines names;
        Lines logged;
    };
    const std::vector<Case> cases = {
        {"plain names, padded, then blank lines",
         "http://h/s/core.txt\n  extras.txt\t\n\n\n",
         {"core.txt", "extras.txt"},
         {}},
        {"no plain name",
         "\nhttp://h/x/..\n..\nhttp://h/a\\b\nhttp://h/\ncore.txt\n",
         {"core.txt"},
         {"the entry \"\" names no plain file name", "the entry \"http://h/x/..\" names no plain",
          "the entry \"..\" names no plain", "the entry \"http://h/a\\b\" names no plain",
          "the entry \"http://h/\" names no plain"}},
        {"the program's own files, in any letter case",
         "http://h/installedversions.txt\nINSTALLER_STATUS.LOG.TXT\ninstaller_status.log\n"
         "Installer_Error.log.txt\nhttp://h/filenames.txt\nVersion.txt\nendnote.TXT\n"
         "install_notes_20240101.txt\nrelease.manifest\nRelease.Manifest.sig\n"
         "HashCache.txt\nreleasestamp.txt\npartial_files.txt\n.game.txt.vsth-partial\n"
         "install_notes.txt\nnotes.txt\n",
         {"install_notes.txt", "notes.txt"},
         {"own file installedversions.txt", "own file INSTALLER_STATUS.LOG.TXT",
          "own file installer_status.log in", "own file Installer_Error.log.txt",
          "own file filenames.txt", "own file Version.txt", "own file endnote.TXT",
          "own file install_notes_20240101.txt", "own file release.manifest",
          "own file Release.Manifest.sig", "own file HashCache.txt", "own file releasestamp.txt",
          "own file partial_files.txt", "own file .game.txt.vsth-partial"}},
        {"names only some platforms hold",
         "http://h/CON.txt\nhttp://h/lpt1\nhttp://h/a:b.txt\nhttp://h/trail.\nhttp://h/x\x01y\n",
         {},
         {"names CON.txt, which is a Windows device name",
          "names lpt1, which is a Windows device name",
          "names a:b.txt, which holds the character :",
          "names trail., which ends in a dot or a space", "names x\\x01y, which holds a control"}},
        {"the same local name again: the first one stays",
         "http://a/game.txt\nhttp://b/game.txt\nhttp://c/GAME.TXT\nhttp://d/games.txt\n",
         {"game.txt", "games.txt"},
         {"the entry \"http://b/game.txt\" names game.txt, the local name of an entry before it",
          "the entry \"http://c/GAME.TXT\" names GAME.TXT, the local name of an entry before it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readList(c.list);
        EXPECT_EQ(read.names, c.names);
        for (const std::string& line : c.logged) {
            // An expected part only has to appear somewhere in the log, not as a whole line; the
            // full log is printed when it is missing.
            EXPECT_NE(read.log.find(line), std::string::npos) << line << "\n" << read.log;
        }
        // One line for each entry left out.
        EXPECT_EQ(count(read.log, "; it is left out"), c.logged.size()) << read.log;
    }
}

TEST(SectionList, ARunReadsBoundedEntriesAndSections) {
    std::string many;
    // 10000 entries, s0.txt through s9999.txt, fill the cap exactly.
    for (int i = 0; i < 10'000; ++i) {
        many += "http://h/s" + std::to_string(i) + ".txt\n";
    }
    // A list that ends at the bound says nothing.
    EXPECT_EQ(readList(many + "\n\n").log, "");
    // These entries sit past the cap, so neither is returned; the cap is reported in one log line
    // and not once per entry.
    many += "refused.\nhttp://h/more.txt\n";
    const Read read = readList(many);
    ASSERT_EQ(read.names.size(), 10'000U);
    EXPECT_EQ(read.names.back(), "s9999.txt");
    EXPECT_EQ(count(read.log, "more than 10000 entries; the rest of the list is left out"), 1U)
        << read.log;

    // A list whose files listed sections enough already fetches no further file.
    const Read full = readList("a.txt\nb.txt\n", 10'000);
    // With the 10000 sections already reached, even the first entry, a.txt, is not returned.
    EXPECT_TRUE(full.names.empty());
    EXPECT_EQ(count(full.log,
                    "hold 10000 sections, as many as a run lists; the rest of the list "
                    "is left out"),
              1U)
        << full.log;
}

}  // namespace
