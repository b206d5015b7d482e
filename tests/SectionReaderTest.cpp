/*
 * Checks that SectionReader reads a section body one statement at a time, taking after each
 * keyword as many lines as the keyword uses. When a keyword opens a block, the loop calls
 * skipBlock to pass over the block. readHeader gives the name, the NOAUTO mark and the description
 * position, and reports each name to a callback. Free helpers classify archive names, structural
 * lines and the argument count and block end of each keyword.
 */
#include "engine/SectionReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EngineRun.h"
#include "support/TestFiles.h"

namespace {

// Shows a statement as its keyword text, or "(blank)" or "file" for those two kinds, followed by
// each argument in brackets; for example a rename with a.ini and b.ini becomes "RENAME [a.ini]
// [b.ini]".
std::string describe(const SectionStatement& statement) {
    std::string text(keywordText(statement.keyword));
    if (statement.keyword == SectionKeyword::blank) {
        text = "(blank)";
    } else if (statement.keyword == SectionKeyword::file) {
        text = "file";
    }
    // An empty argument is left out, so a keyword that takes no line, such as NOAUTO, shows alone.
    for (const std::string* argument : {&statement.first, &statement.second}) {
        if (!argument->empty()) {
            text += " [" + *argument + "]";
        }
    }
    return text;
}

// A body as the installation reads it: each keyword with the lines it takes, whatever they hold.
TEST(SectionReader, ABodyReadsAsStatementsWithTheirArguments) {
    const EngineRun engine;
    const std::string path = engine.dir() + "body.txt";
    // The padded "  FOLDER " still reads as FOLDER, and the lone "NAME" takes no line, so "Sub"
    // after it reads as a file line.
    writeFile(path, crlf("  FOLDER \n\\\nSUBFOLDER\nMaps\nURL\nhttp://h/x/\nmap.ZIP\n\n"
                         "DELETE\nold.txt\nRENAME\na.ini\nb.ini\nNOAUTO\nNOTE\nhi\nENDNOTE\n"
                         "DESC\nd\nENDDESC\nVERSION\n1.0\nNAME\nSub\nFOLDER\nEND\nEND\n"));
    SectionReader reader(path, "body.txt");
    std::vector<std::string> read;
    while (reader.hasNext()) {
        const SectionStatement statement = reader.nextStatement();
        read.push_back(describe(statement));
        // NOTE and DESC have block ends, so their lines ("hi", "d") and end markers are skipped
        // and never read as statements.
        if (!blockEnd(statement.keyword).empty()) {
            reader.skipBlock(statement.keyword);
        }
    }
    // "FOLDER" takes the line after it, even "END": the body's rules say it never is one.
    const std::vector<std::string> expected = {
        "FOLDER [\\]",
        "SUBFOLDER [Maps]",
        "URL [http://h/x/]",
        "file [map.ZIP]",
        "(blank)",
        "DELETE [old.txt]",
        "RENAME [a.ini] [b.ini]",
        "NOAUTO",
        "NOTE",
        "DESC",
        "VERSION [1.0]",
        "NAME",
        "file [Sub]",
        "FOLDER [END]",
        "END",
    };
    EXPECT_EQ(read, expected);
}

TEST(SectionReader, AHeaderKeepsItsNameTheNoautoMarkAndWhereItsDescriptionIs) {
    struct Case {
        std::string text;
        bool exists;
        std::string name;
        bool noauto;
        bool description;
    };
    // Without END, or in an empty file, readHeader finds no header at all.
    const std::vector<Case> cases = {
        {"NAME\nGame\nDESC\na\nENDDESC\nEND\n", true, "Game", false, true},
        {"NAME\nGame\nNOAUTO\nDESC\na\nENDDESC\nEND\n", true, "Game", true, true},
        // The line after the name is taken either way: here it is lost.
        {"NAME\nGame\nFOLDER\nEND\n", true, "Game", false, false},
        {"NAME\nGame\n", false, "", false, false},
        {"", false, "", false, false},
    };
    const EngineRun engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case rewrites the same file, so each reader sees only that case's text.
        const std::string path = engine.dir() + "header.txt";
        writeFile(path, crlf(c.text));
        std::vector<std::string> traced;
        SectionReader reader(path, "header.txt",
                             [&traced](const std::string& name) { traced.push_back(name); });
        const std::optional<SectionHeader> header = reader.readHeader();
        ASSERT_EQ(header.has_value(), c.exists);
        if (header) {
            EXPECT_EQ(header->name, c.name);
            EXPECT_EQ(header->noauto, c.noauto);
            // A negative descStart means no DESC block was found.
            EXPECT_EQ(header->descStart >= 0, c.description);
            EXPECT_EQ(traced, std::vector<std::string>{c.name});
        }
    }
}

TEST(SectionReader, ArchiveNamesAndStructuralLines) {
    EXPECT_TRUE(isArchiveName("x.ZIP"));
    EXPECT_TRUE(isArchiveName("x.Zip"));
    // The test ignores case, and a bare "zip" also counts; "ip" is too short.
    EXPECT_TRUE(isArchiveName("zip"));
    EXPECT_FALSE(isArchiveName("x.zap"));
    EXPECT_FALSE(isArchiveName("ip"));
    for (const char* line : {"NAME", "END", "VERSION"}) {
        EXPECT_TRUE(isStructural(line)) << line;
    }
    EXPECT_FALSE(isStructural("FOLDER"));
    // The check is case-sensitive, and FOLDER is not structural.
    EXPECT_FALSE(isStructural("name"));
    EXPECT_EQ(argumentLines(SectionKeyword::rename), 2);
    EXPECT_EQ(argumentLines(SectionKeyword::end), 0);
    EXPECT_EQ(blockEnd(SectionKeyword::note), "ENDNOTE");
}

}  // namespace
