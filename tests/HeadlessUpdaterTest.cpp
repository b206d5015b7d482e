/*
 * Tests the headless updater's option parsing, its help text and the JSON event lines it writes.
 * Options accept both "--dir value" and "--dir=value", and malformed arguments throw UsageError.
 * JsonEvents::objectOf turns each RunEvent into one JSON object on a single line, with an "event"
 * name. jsonString replaces bytes that are not valid UTF-8 with U+FFFD.
 */
#include "cli/HeadlessUpdater.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <vector>

#include "cli/JsonEvents.h"

namespace {

TEST(HeadlessOptions, ReadsTheCommandLine) {
    // An empty argument list leaves dir empty, sections unset and every flag false.
    const HeadlessOptions none = HeadlessOptions::parse({});
    EXPECT_TRUE(none.dir.empty());
    EXPECT_FALSE(none.sections.has_value());
    EXPECT_FALSE(none.installedOnly || none.noAuto || none.json || none.quiet || none.list);

    // Empty items in the sections list are dropped: "Core,Music,,Textures" yields three names.
    const HeadlessOptions all =
        HeadlessOptions::parse({"--dir", "/games/x", "--sections=Core,Music,,Textures",
                                "--installed-only", "--no-auto", "--json", "--quiet", "--list"});
    EXPECT_EQ(all.dir, "/games/x");
    EXPECT_EQ(all.sections, (std::vector<std::string>{"Core", "Music", "Textures"}));
    EXPECT_TRUE(all.installedOnly && all.noAuto && all.json && all.quiet && all.list);
    EXPECT_EQ(HeadlessOptions::parse({"--dir=/g"}).dir, "/g");
    EXPECT_TRUE(HeadlessOptions::parse({"--help"}).help);
    EXPECT_TRUE(HeadlessOptions::parse({"--version"}).version);

    // These are rejected: an option without its value, an empty "--dir=" value, a sections list
    // with no names in it, an unknown option and a bare word.
    const std::vector<std::vector<std::string>> bad = {
        {"--dir"}, {"--dir="}, {"--sections"}, {"--sections", ","}, {"--colour"}, {"install"},
    };
    for (const auto& arguments : bad) {
        EXPECT_THROW(HeadlessOptions::parse(arguments), UsageError) << arguments.front();
    }
}

TEST(HeadlessOptions, TheHelpNamesEveryExitCode) {
    const std::string help = headlessHelp();
    // Each code is right-aligned in five columns and followed by two spaces, so a match comes from
    // the help's table of codes and not from a stray digit.
    for (const char* code :
         {"    0  ", "    1  ", "    2  ", "    3  ", "    4  ", "    5  ", "   64  ", "  130  "}) {
        EXPECT_NE(help.find(code), std::string::npos) << code;
    }
}

TEST(JsonEvents, EveryEventIsOneObjectThatParses) {
    using namespace RunEvents;
    // The strings hold quotes, tabs, backslashes, line feeds and UTF-8, and some numbers are 0 or
    // -1, so escaping and signed output are both exercised.
    const std::vector<RunEvent> events = {
        SectionStarted{"Caf\xC3\xA9 \"quoted\"", 1, 2},
        FileChecking{"a\tb\\c"},
        FileChecked{"x", 0, -1, false},
        TransferStarted{Transfer::sectionFile, "/g/x", -1},
        TransferProgress{Transfer::extraction, "/g/y", 4096, 8192, 50},
        TransferDone{Transfer::passing, "z", 7},
        ArchiveDone{"m.zip"},
        SectionFailed{"S", "line\nfeed"},
        SectionDone{"S", true, true},
        NotesAdded{"n\n"},
        NotesSaved{"/g/n.txt", "all"},
        RunFinished{true, 4103},
    };
    for (const RunEvent& event : events) {
        const std::string line = JsonEvents::objectOf(event);
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        ASSERT_TRUE(document.isObject()) << line;
        EXPECT_FALSE(document.object().value("event").toString().isEmpty()) << line;
        // A raw line feed would split an event over two lines, so "line\nfeed" must come out
        // escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // The exact text pins both the key names and their order.
    EXPECT_EQ(JsonEvents::objectOf(TransferProgress{Transfer::extraction, "/g/y", 4096, 8192, 50}),
              "{\"event\":\"transfer_progress\",\"kind\":\"extraction\",\"file\":\"/g/y\","
              "\"done\":4096,\"total\":8192,\"percent\":50}");
    // A trace of the reading is no step of the run.
    EXPECT_EQ(JsonEvents::objectOf(SectionRead{"x"}), "");
}

TEST(JsonEvents, StringsStayValidWhateverTheBytes) {
    EXPECT_EQ(jsonString("Caf\xC3\xA9"), "\"Caf\xC3\xA9\"");
    EXPECT_EQ(jsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // Windows-1252 bytes that are no UTF-8, a cut sequence and an overlong one.
    EXPECT_EQ(jsonString("Caf\xE9"), "\"Caf\\ufffd\"");
    EXPECT_EQ(jsonString("\xE2\x82"), "\"\\ufffd\\ufffd\"");
    EXPECT_EQ(jsonString("\xC0\xAF"), "\"\\ufffd\\ufffd\"");
}

}  // namespace
