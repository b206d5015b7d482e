/*
 * Tests that InstallerSection parses a section file into a flat, file-ordered list of sections
 * with parent links, decides each checkbox from installedversions.txt and writes matching records
 * to the version record, and bounds nesting, count and length. SectionFiles writes the text with
 * crlf into Installer/game.txt, builds a section over it and calls getSections, and describe turns
 * the result into one comparable line per section. SetUp must install the run and the version
 * record before any parse, because both are static settings shared by all sections. SectionRows
 * then checks the Qt rows, the modal help dialog, selection listeners and accessible texts built
 * from those sections.
 */
#include "gui/InstallerSection.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/RunContext.h"
#include "gui/HelpDialog.h"
#include "support/CapturedOutput.h"
#include "support/ProcessFigures.h"
#include "support/QtWait.h"
#include "support/QvFileIO.h"
#include "support/TestFiles.h"

namespace {

/// An install directory with its working folder, a section file in it and a temporary
/// versions record that receives what the parser carries over.
class SectionFiles : public testing::Test {
  protected:
    // Every test's parse writes through these two static settings, so they point at this fixture's
    // run and record file; TearDown clears the run pointer so it does not outlive run_.
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        // The trailing slash lets paths be joined by plain concatenation, as in mainpath_ +
        // "Installer/game.txt".
        mainpath_ = directory_.path().toStdString() + "/";
        std::filesystem::create_directory(mainpath_ + "Installer");
        record_ = mainpath_ + "Installer/tempversions.txt";
        InstallerSection::run(&run_);
        InstallerSection::versiontrack(std::make_shared<QvFileIO>(record_));
    }
    void TearDown() override { InstallerSection::run(nullptr); }

    // Replaces installedversions.txt on each call, so a case sees only its own records; binary
    // mode keeps the CRLF endings from crlf untranslated, and an empty string leaves an empty
    // file.
    void installed(const std::string& records) const {
        std::ofstream(mainpath_ + "Installer/installedversions.txt", std::ios::binary)
            << crlf(records);
    }

    /// The sections of a section file holding `text`, as the selection page lists them.
    InstallerSection::List parse(const std::string& text, bool autoSelect = true,
                                 bool installedonly = false) const {
        // The same game.txt is overwritten on every call, so a test that parses twice sees only
        // the second text.
        const std::string path = mainpath_ + "Installer/game.txt";
        std::ofstream(path, std::ios::binary) << crlf(text);
        // getSections on this section returns the whole list, children included; the tests never
        // read the file through any other entry point.
        const auto first = std::make_shared<InstallerSection>(mainpath_, "game.txt",
                                                              std::make_shared<QvFileIO>(path));
        return first->getSections(autoSelect, installedonly);
    }

    // Returns an empty string while nothing has been carried over, which is what the cases with no
    // matching install expect.
    std::string record() const { return readFile(record_); }

    QTemporaryDir directory_;
    std::string mainpath_;
    std::string record_;
    // The run whose version record the sections write to.
    RunContext run_{EngineConfig{}};
};

// One line per section: name, parent, version, installed version, box (checked or not,
// enabled or disabled).
std::vector<std::string> describe(const InstallerSection::List& sections) {
    // For example, a sub-section gives "Maps < Game 2 MAYBE2 on,enabled", and a top-level one
    // shows "-" as its parent.
    std::vector<std::string> lines;
    for (const auto& section : sections) {
        const InstallerSection* parent = section->parent();
        lines.push_back(section->name() + " < " + (parent != nullptr ? parent->name() : "-") + " " +
                        section->currentver() + " " + section->oldver() + " " +
                        (section->isSelected() ? "on" : "off") + "," +
                        (section->isEnabled() ? "enabled" : "disabled"));
    }
    return lines;
}

// An unrecorded section is checked only when autoSelect is set and installedonly is not;
// installedonly also disables its box.
TEST_F(SectionFiles, OneSectionUnderEachOption) {
    struct Case {
        bool autoSelect;
        bool installedonly;
        std::string box;
    };
    const std::vector<Case> cases = {
        {false, false, "off,enabled"},
        {true, false, "on,enabled"},
        {false, true, "off,disabled"},
        {true, true, "off,disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "auto " << c.autoSelect << ", installed only " << c.installedonly);
        const auto sections =
            parse("NAME\nGame\nVERSION\n1.0\nGame.pak\nEND\n", c.autoSelect, c.installedonly);
        EXPECT_EQ(describe(sections), std::vector<std::string>{"Game < - 1.0 MAYBE2 " + c.box});
    }
    // Sections that are not installed carry nothing over.
    EXPECT_EQ(record(), "");
}

// Only a case-insensitive equal version disables the box and writes the record; any record of the
// name, even with another version, keeps the box enabled under installedonly.
TEST_F(SectionFiles, InstalledVersionsDecideTheBoxes) {
    struct Case {
        std::string name;
        std::string installed;
        bool installedonly;
        std::string line;
        std::string record;
    };
    // In "first record counts" only the 0.9 record is compared, so the later 1.0a record never
    // disables the box; in "name matches, then no VERSION" the JUNK line makes the first record
    // fail and the search goes on to the second.
    const std::vector<Case> cases = {
        // Letter case does not count; the installed spelling is carried over.
        {"same version", "NAME\nGame\nVERSION\n1.0A\n", false, "Game < - 1.0a 1.0A on,disabled",
         "NAME\nGame\nVERSION\n1.0A\r\n"},
        {"same, installed only", "NAME\nGame\nVERSION\n1.0a\n", true,
         "Game < - 1.0a 1.0a on,disabled", "NAME\nGame\nVERSION\n1.0a\r\n"},
        // Higher or lower does not matter: only equality.
        {"other version", "NAME\nGame\nVERSION\n2.0\n", true, "Game < - 1.0a 2.0 on,enabled", ""},
        {"first record counts", "NAME\nGame\nVERSION\n0.9\nNAME\nGame\nVERSION\n1.0a\n", false,
         "Game < - 1.0a 0.9 on,enabled", ""},
        {"name matches, then no VERSION", "NAME\nGame\nJUNK\nNAME\nGame\nVERSION\n1.0a\n", false,
         "Game < - 1.0a 1.0a on,disabled", "NAME\nGame\nVERSION\n1.0a\r\n"},
        {"other letter case in the name", "NAME\ngame\nVERSION\n1.0a\n", false,
         "Game < - 1.0a MAYBE2 on,enabled", ""},
        {"blank and padded lines", "\n  NAME \n\tGame\nVERSION  \n 1.0a\n\n", false,
         "Game < - 1.0a 1.0a on,disabled", "NAME\nGame\nVERSION\n1.0a\r\n"},
        {"record cut short", "NAME\nGame\nVERSION\n", false, "Game < - 1.0a MAYBE2 on,enabled", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The installed file is written first, then the record is closed, deleted and opened
        // again, so each case starts with an empty record.
        installed(c.installed);
        InstallerSection::versiontrack(
            nullptr);  // closes the record, which Windows keeps otherwise
        std::filesystem::remove(record_);
        InstallerSection::versiontrack(std::make_shared<QvFileIO>(record_));
        const auto sections = parse("NAME\nGame\nVERSION\n1.0a\nEND\n", true, c.installedonly);
        EXPECT_EQ(describe(sections), std::vector<std::string>{c.line});
        EXPECT_EQ(record(), c.record);
    }
}

// Sections are listed depth first in file order; each END closes the innermost open section, so in
// the first case the first two ENDs close Arena and Maps, and Music becomes a second child of
// Game.
TEST_F(SectionFiles, TheTreeInFileOrder) {
    struct Case {
        std::string name;
        std::string file;
        std::vector<std::string> sections;
    };
    // A NAME with a name line and nothing more still yields a section, shown with MAYBE as its
    // version; a NAME with no name line, or a name line that ends the file, yields none.
    const std::vector<Case> cases = {
        {"two sub-sections, the first with its own",
         "NAME\nGame\nDESC\nThe game\nENDDESC\nVERSION\n1\n"
         "NAME\nMaps\nDESC\nm\nENDDESC\nVERSION\n2\n"
         "NAME\nArena\nDESC\na\nENDDESC\nVERSION\n3\nEND\n"
         "END\n"
         "NAME\nMusic\nDESC\nx\nENDDESC\nVERSION\n4\nEND\n"
         "END\n",
         {"Game < - 1 MAYBE2 on,enabled", "Maps < Game 2 MAYBE2 on,enabled",
          "Arena < Maps 3 MAYBE2 on,enabled", "Music < Game 4 MAYBE2 on,enabled"}},
        {"two top-level sections",
         "NAME\nGame\n\nVERSION\n1\nEND\nNAME\nPatches\n\nVERSION\n2\nEND\n",
         {"Game < - 1 MAYBE2 on,enabled", "Patches < - 2 MAYBE2 on,enabled"}},
        {"blank and padded lines change nothing",
         "  NAME\n\tGame \n\n\n  VERSION\n  1  \n\n NAME \nMaps\nDESC\nENDDESC\n\n VERSION\n2\n"
         "  END  \n\n END\n\n\n",
         {"Game < - 1 MAYBE2 on,enabled", "Maps < Game 2 MAYBE2 on,enabled"}},
        // Without a line of its own, a section takes the next version after its "END" in
        // its parent's body.
        {"a sub-section without a version",
         "NAME\nGame\n\nNAME\nMaps\nDESC\nENDDESC\nmaps.pak\nEND\nVERSION\n1\nEND\n",
         {"Game < - 1 MAYBE2 on,enabled", "Maps < Game 1 MAYBE2 on,enabled"}},
        {"a version line that ends the file",
         "NAME\nGame\n\nVERSION\n",
         {"Game < - MAYBE MAYBE2 on,enabled"}},
        {"a name and a line, nothing else",
         "NAME\nGame\nNOAUTO\n",
         {"Game < - MAYBE MAYBE2 off,enabled"}},
        // No section at all.
        {"empty file", "", {}},
        {"blank lines only", "\n   \n\t\n", {}},
        {"the file ends after NAME", "NAME\n", {}},
        {"the file ends after the name", "NAME\nGame\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(parse(c.file)), c.sections);
    }
}

// Game's VERSION line comes after its first sub-section and still belongs to Game; the children's
// boxes depend only on installedonly, never on Game's installed record.
TEST_F(SectionFiles, SubSectionsAroundTheVersionInEveryDecision) {
    struct Case {
        std::string installed;
        bool installedonly;
        std::string game;
    };
    const std::vector<Case> cases = {
        {"", false, "Game < - 1 MAYBE2 on,enabled"},
        {"", true, "Game < - 1 MAYBE2 off,disabled"},
        {"NAME\nGame\nVERSION\n1\n", false, "Game < - 1 1 on,disabled"},
        {"NAME\nGame\nVERSION\n0\n", true, "Game < - 1 0 on,enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        installed(c.installed);
        const auto sections = parse(
            "NAME\nGame\n\nNAME\nMaps\nDESC\nENDDESC\nVERSION\n2\nEND\nVERSION\n1\n"
            "NAME\nMusic\nDESC\nENDDESC\nVERSION\n3\nEND\nEND\n",
            true, c.installedonly);
        // Neither child has a record, so under installedonly both are off and disabled even when
        // Game is installed.
        const std::string children = c.installedonly ? "MAYBE2 off,disabled" : "MAYBE2 on,enabled";
        EXPECT_EQ(describe(sections), (std::vector<std::string>{c.game, "Maps < Game 2 " + children,
                                                                "Music < Game 3 " + children}));
    }
}

TEST_F(SectionFiles, NoautoTurnsAutoOffForItsSubtree) {
    // Arena's matching record makes it on and disabled although it lies under NOAUTO, and it is
    // the only line carried into the record.
    installed("NAME\nArena\nVERSION\n3\n");
    const auto sections = parse(
        "NAME\nGame\n\nVERSION\n1\n"
        "NAME\nMaps\nNOAUTO\nDESC\nENDDESC\nVERSION\n2\n"
        "NAME\nArena\nDESC\nENDDESC\nVERSION\n3\nEND\n"
        "NAME\nDesert\nDESC\nENDDESC\nVERSION\n4\nEND\n"
        "END\n"
        "END\n"
        "NAME\nMusic\n\nVERSION\n5\nEND\n");
    // NOAUTO on Maps leaves Maps and Desert unchecked, while Music, after Game's END, is checked
    // again.
    const std::vector<std::string> expected = {
        "Game < - 1 MAYBE2 on,enabled",  "Maps < Game 2 MAYBE2 off,enabled",
        "Arena < Maps 3 3 on,disabled",  "Desert < Maps 4 MAYBE2 off,enabled",
        "Music < - 5 MAYBE2 on,enabled",
    };
    EXPECT_EQ(describe(sections), expected);
    EXPECT_TRUE(sections[1]->noauto());
    EXPECT_EQ(record(), "NAME\nArena\nVERSION\n3\r\n");
}

TEST_F(SectionFiles, HeaderAndReading) {
    const auto sections =
        parse("NAME\nMaps\nNOAUTO\nDESC\na\nb\nENDDESC\nVERSION\n1\nDELETE\nold.pak\nEND\n");
    ASSERT_EQ(sections.size(), 1U);
    const InstallerSection& maps = *sections[0];
    // The description keeps every line between DESC and ENDDESC, each ending in a newline.
    EXPECT_EQ(maps.desc(), "a\nb\n");
    EXPECT_TRUE(maps.noauto());

    // Back to just after the name line; skipping consumes the section up to its "END".
    const std::string path = mainpath_ + "Installer/game.txt";
    // The reader is held here as well, so the test can see where returnToStart and skip leave the
    // shared position.
    auto reader = std::make_shared<QvFileIO>(path);
    const auto again = std::make_shared<InstallerSection>(mainpath_, "game.txt", reader);
    again->returnToStart();
    // The file has CRLF endings, so this comparison also shows that readFromFile strips the line
    // end.
    EXPECT_EQ(reader->readFromFile(), "NOAUTO");
    again->returnToStart();
    again->skip();
    EXPECT_FALSE(reader->hasNext());
}

TEST_F(SectionFiles, NestingAndCountStayBounded) {
    // Ten thousand nested sections would otherwise recurse ten thousand levels deep.
    std::string deep;
    // Each NAME has a name and a blank line but never an END, so every section opens inside the
    // previous one.
    for (int i = 0; i < 10'000; ++i) {
        deep += "NAME\nS" + std::to_string(i) + "\n\n";
    }
    std::string many;
    for (int i = 0; i < 1500; ++i) {
        many += "NAME\nT" + std::to_string(i) + "\n\nVERSION\n1\nEND\n";
    }
    // Captures what both parses print, so the limit messages can be checked after the fact.
    const CapturedStderr errors;
    EXPECT_LE(parse(deep).size(), 65U);
    // 1500 well-formed top-level sections are cut to exactly 1000.
    EXPECT_EQ(parse(many).size(), 1000U);
    const std::string log = errors.text();
    EXPECT_NE(log.find("nest deeper"), std::string::npos) << log;
    EXPECT_NE(log.find("more than 1000 sections"), std::string::npos) << log;
}

TEST_F(SectionFiles, SectionsAreFoundAgainWhereTheirHeaderWasRead) {
    // Sections without a version line of their own take the next one after their "END", read
    // once for all of them.
    std::string borrowing;
    std::vector<std::string> borrowers;
    for (int i = 0; i < 50; ++i) {
        borrowing += "NAME\nA" + std::to_string(i) + "\nDESC\nabout " + std::to_string(i) +
                     "\nENDDESC\nEND\n";
        borrowers.push_back("A" + std::to_string(i) + " < - 7 MAYBE2 on,enabled");
    }
    // The Twin case shows that two sections with the same name keep their own versions and
    // children.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // Two sections of one name: each has its own lines.
        {"NAME\nTwin\n\nVERSION\n1\nNAME\nKid\n\nVERSION\n1\nEND\nEND\n"
         "NAME\nTwin\n\nVERSION\n2\nEND\n",
         {"Twin < - 1 MAYBE2 on,enabled", "Kid < Twin 1 MAYBE2 on,enabled",
          "Twin < - 2 MAYBE2 on,enabled"}},
        {borrowing + "VERSION\n7\n", borrowers},
    };
    // Taken before any parse, so any file left open by parsing or listing would raise the count.
    const long before = openFileCount();
    for (const auto& [text, listed] : cases) {
        const InstallerSection::List sections = parse(text);
        EXPECT_EQ(describe(sections), listed);
        // No section file stays open for what is listed, and descriptions are read again.
        EXPECT_EQ(openFileCount(), before);
        // Only the borrowing case has 50 sections; the Twin case has 3.
        if (sections.size() == borrowers.size()) {
            // Index 42 must get its own text among fifty sections built alike, without leaving a
            // file open.
            EXPECT_EQ(sections[42]->desc(), "about 42\n");
            EXPECT_EQ(openFileCount(), before);
        }
    }
}

TEST_F(SectionFiles, LongNamesAndVersionsAreCut) {
    // 1023 letters and a two-byte letter: the cut does not split the letter.
    const std::string name = std::string(1023, 'n') + "\xE9" + std::string(1000, 'n');
    const std::string version(5000, 'v');
    std::string text = "NAME\n" + name + "\n\nVERSION\n" + version + "\nEND\n";
    for (int i = 0; i < 100; ++i) {
        text += "NAME\nB" + std::to_string(i) + "\n\nEND\n";
    }
    const CapturedStderr errors;
    // One long section plus 100 short ones gives the 101 sections checked next, and all of them
    // share this trailing 5000-byte version.
    const auto sections = parse(text + "VERSION\n" + version + "\n");
    ASSERT_EQ(sections.size(), 101U);
    EXPECT_EQ(sections[0]->name(), std::string(1023, 'n'));
    // The version is cut to exactly 1024 bytes.
    EXPECT_EQ(sections[0]->currentver(), std::string(1024, 'v'));
    // Every section that borrows the version keeps no more of it.
    EXPECT_EQ(sections[100]->currentver(), std::string(1024, 'v'));
    EXPECT_NE(errors.text().find("game.txt: a section name longer than 1024 bytes is cut"),
              std::string::npos);
    EXPECT_NE(errors.text().find("game.txt: a version longer than 1024 bytes is cut"),
              std::string::npos);
}

// The rows of the selection page and the section's controls.
class SectionRows : public SectionFiles {
  protected:
    // autoSelect is false, so Game, Maps and Arena start unchecked unless an installed record
    // matches.
    InstallerSection::List tree() const {
        return parse(
            "NAME\nGame\nDESC\nThe whole game\nENDDESC\nVERSION\n1\n"
            "NAME\nMaps\nDESC\na\nb\nENDDESC\nVERSION\n2\n"
            "NAME\nArena\n\nVERSION\n3\nEND\n"
            "END\n"
            "END\n",
            false);
    }
};

TEST_F(SectionRows, StrutsPerDepthAndHelpButtonsAtTheRightEdge) {
    const auto sections = tree();
    // The page is shown at 500 by 200 so the layouts have real geometry before edges are measured.
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    std::vector<QWidget*> rows;
    for (const auto& section : sections) {
        std::unique_ptr<QWidget> row = section->getPanel();
        rows.push_back(row.get());
        // The layout takes the row from the unique_ptr, so the page owns it from here on.
        column->addWidget(row.release());
    }
    page.resize(500, 200);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    std::vector<int> struts;
    std::vector<int> helpRightEdges;
    std::vector<int> boxLeftEdges;
    for (QWidget* row : rows) {
        auto* layout = qobject_cast<QHBoxLayout*>(row->layout());
        ASSERT_NE(layout, nullptr);
        int count = 0;
        for (int i = 0; i < layout->count(); ++i) {
            // Only fixed-width 15-pixel spacers count as depth struts; a stretch or other spacer
            // is ignored.
            if (QSpacerItem* spacer = layout->itemAt(i)->spacerItem();
                spacer != nullptr && spacer->sizeHint().width() == 15 &&
                spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
                ++count;
            }
        }
        struts.push_back(count);
        const auto* box = row->findChild<QCheckBox*>();
        const auto* help = row->findChild<QPushButton*>();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->text(), "What's this?");
        // Both edges are mapped to page coordinates, so rows with different parents can be
        // compared; the help edge adds its width to reach the right side.
        boxLeftEdges.push_back(box->mapTo(&page, QPoint(0, 0)).x());
        helpRightEdges.push_back(help->mapTo(&page, QPoint(help->width(), 0)).x());
    }
    // Depth 0, 1 and 2 give 0, 1 and 2 struts, and each step moves the box 15 pixels right.
    EXPECT_EQ(struts, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(boxLeftEdges[1] - boxLeftEdges[0], 15);
    EXPECT_EQ(boxLeftEdges[2] - boxLeftEdges[1], 15);
    EXPECT_EQ(helpRightEdges[0], helpRightEdges[1]);
    EXPECT_EQ(helpRightEdges[1], helpRightEdges[2]);
    EXPECT_EQ(rows[2]->findChild<QCheckBox*>()->text(), "Arena");
}

// The dialog is modal: answers it from a timer, however long it takes to appear, after
// `look` has seen it; a watchdog closes what is left open.
void answerHelp(const std::function<void()>& open, const std::function<void(HelpDialog&)>& look) {
    // open blocks while the modal dialog runs, so this 20 ms timer keeps polling until a
    // HelpDialog is the active modal widget, lets look inspect it and presses OK.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<HelpDialog*>(QApplication::activeModalWidget())) {
            look(*dialog);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }
    });
    answer.start(20);
    // If OK is never pressed, this single ten-second shot closes whatever modal widget is left, so
    // the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->close();
        }
    });
    watchdog.start(10'000);
    // Both timers are locals and keep running only until open returns.
    open();
}

TEST_F(SectionRows, HelpDialogShowsTheDescription) {
    const auto sections = tree();
    struct Seen {
        QString title;
        QString text;
        bool icon = false;
        bool modal = false;
    };
    std::vector<Seen> seen;
    const auto look = [&seen](HelpDialog& dialog) {
        const auto* icon = dialog.findChild<QLabel*>(QStringLiteral("icon"));
        seen.push_back({dialog.windowTitle(), dialog.text(),
                        icon != nullptr && !icon->pixmap().isNull(), dialog.isModal()});
    };
    std::unique_ptr<QWidget> row = sections[1]->getPanel();
    // One dialog is opened through the row's help button and one through actionPerformed with
    // GETHELP.
    answerHelp([&] { row->findChild<QPushButton*>()->click(); }, look);
    answerHelp([&] { sections[2]->actionPerformed("GETHELP"); }, look);
    sections[2]->actionPerformed("OTHER");  // ignored: no dialog

    // Exactly two entries show that OTHER opened no dialog.
    ASSERT_EQ(seen.size(), 2U);
    const QString program = QString::fromUtf8(programName.data(), programName.size());
    EXPECT_EQ(seen[0].title, program);
    // The text is "Description of", the name and a colon, then the description; Arena has no DESC,
    // so its text ends after that first line.
    EXPECT_EQ(seen[0].text, "Description of Maps:\na\nb\n");
    EXPECT_TRUE(seen[0].icon);
    EXPECT_TRUE(seen[0].modal);
    EXPECT_EQ(seen[1].text, "Description of Arena:\n");
}

TEST_F(SectionRows, ALongDescriptionScrollsInADialogThatFitsTheScreen) {
    std::string text;
    // The text grows to at least 12 KiB, far more lines than the dialog is meant to show at once.
    while (text.size() < 12 * 1024) {
        text += "The harbour map has narrow streets, two gates and a lighthouse.\n";
    }
    const auto sections = parse("NAME\nHarbour\nDESC\n" + text + "ENDDESC\nVERSION\n1\nEND\n");
    // Set inside look, so the test fails if the dialog never opened and the checks in look were
    // skipped.
    bool looked = false;
    answerHelp([&] { sections[0]->actionPerformed("GETHELP"); },
               [&](HelpDialog& dialog) {
                   looked = true;
                   const QRect screen = dialog.screen()->availableGeometry();
                   EXPECT_LE(dialog.height(), screen.height()) << dialog.height();
                   EXPECT_LE(dialog.width(), screen.width()) << dialog.width();
                   auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                   EXPECT_TRUE(ok->isVisible());
                   // The OK button's geometry is relative to its parent, so it is moved into
                   // dialog coordinates before it is checked against the dialog's rectangle.
                   EXPECT_TRUE(dialog.rect().contains(ok->geometry().translated(
                       ok->parentWidget()->mapTo(&dialog, QPoint(0, 0)))));
                   auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("description"));
                   ASSERT_NE(area, nullptr);
                   EXPECT_TRUE(area->verticalScrollBar()->isVisible());
                   EXPECT_EQ(dialog.text().toStdString(), "Description of Harbour:\n" + text);
               });
    EXPECT_TRUE(looked);
}

TEST_F(SectionRows, SelectionAndTheTree) {
    const auto sections = tree();
    InstallerSection& game = *sections[0];
    InstallerSection& maps = *sections[1];
    InstallerSection& arena = *sections[2];
    // numParents counts ancestors, so Arena, two levels down, has 2.
    EXPECT_EQ(game.numParents(), 0);
    EXPECT_EQ(arena.numParents(), 2);

    maps.setSelected(true);
    arena.setSelected(true);
    // isTreeSelected also needs every ancestor checked, so Maps and Arena stay false until Game is
    // set.
    EXPECT_FALSE(maps.isTreeSelected());  // under an unchecked parent
    EXPECT_FALSE(arena.isTreeSelected());
    game.setSelected(true);
    EXPECT_TRUE(arena.isTreeSelected());

    // Names identify sections, letter case included.
    const std::string other = mainpath_ + "Installer/other.txt";
    // Written raw with CRLF endings, and the name differs from Maps only in letter case.
    std::ofstream(other, std::ios::binary) << "NAME\r\nmaps\r\n\r\nEND\r\n";
    const auto lower = std::make_shared<InstallerSection>(mainpath_, "other.txt",
                                                          std::make_shared<QvFileIO>(other));
    EXPECT_FALSE(maps.equals(lower.get()));
    EXPECT_TRUE(maps.equals(&maps));
    EXPECT_FALSE(maps.equals(nullptr));
}

TEST_F(SectionRows, EveryChangeByTheUserReachesTheListenerAndNoneByTheProgram) {
    installed("NAME\nArena\nVERSION\n3\n");
    const auto sections = tree();
    std::vector<std::string> heard;
    for (const auto& section : sections) {
        // Every section gets a listener, so a wrong name or a second call would show up in heard.
        section->setSelectionListener([&](const std::string& name) { heard.push_back(name); });
    }
    std::unique_ptr<QWidget> row = sections[1]->getPanel();
    auto* box = row->findChild<QCheckBox*>();
    row->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));

    // A screen reader's actions go through the box's accessible interface.
    const auto act = [box](const QString& action) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action))
            << action.toStdString();
        accessible->actionInterface()->doAction(action);
    };
    struct Means {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Means> means = {
        {"a click on the box",
         [box] {
             // The first click lands near the box's left end and the second near its right end, so
             // both the indicator and the label are clicked.
             QTest::mouseClick(box, Qt::LeftButton, {},
                               QPoint(box->height() / 2, box->height() / 2));
         }},
        {"a click on the label",
         [box] {
             QTest::mouseClick(box, Qt::LeftButton, {},
                               QPoint(box->width() - 4, box->height() / 2));
         }},
        {"Space", [box] { QTest::keyClick(box, Qt::Key_Space); }},
        {"a screen reader's Toggle", [&act] { act(QAccessibleActionInterface::toggleAction()); }},
    };
    // Each means flips whatever state the previous one left, and heard is cleared first, so each
    // must be heard exactly once.
    for (const Means& m : means) {
        SCOPED_TRACE(m.name);
        heard.clear();
        const bool before = sections[1]->isSelected();
        m.change();
        EXPECT_EQ(sections[1]->isSelected(), !before);
        EXPECT_EQ(box->isChecked(), !before);
        EXPECT_EQ(heard, (std::vector<std::string>{"Maps"}));
    }

    heard.clear();
    // A change made by the program updates the box but calls no listener.
    sections[1]->setSelected(!sections[1]->isSelected());  // the program
    EXPECT_EQ(box->isChecked(), sections[1]->isSelected());
    // selectClick counts as the user, so Game is the only name heard after the clear.
    sections[0]->selectClick();
    EXPECT_TRUE(sections[0]->isSelected());
    // Arena is up to date: its box is disabled and ignores clicks, but the program may set it.
    sections[2]->selectClick();
    EXPECT_TRUE(sections[2]->isSelected());
    sections[2]->setSelected(false);
    EXPECT_FALSE(sections[2]->isSelected());
    EXPECT_EQ(heard, (std::vector<std::string>{"Game"}));
}

TEST_F(SectionRows, ALongNameIsCutButTheHelpButtonStaysInViewAndTheRowTellsItsPlace) {
    const std::string longName(200, 'W');
    const auto sections =
        parse("NAME\nGame\n\nVERSION\n1\nNAME\n" + longName + "\n\nVERSION\n1\nEND\nEND\n");
    ASSERT_EQ(sections.size(), 2U);
    std::unique_ptr<QWidget> row = sections[1]->getPanel();
    // The row gets 400 pixels, narrower than the test expects the 200-letter name to need.
    row->resize(400, row->sizeHint().height());
    row->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));

    auto* box = row->findChild<QCheckBox*>();
    auto* help = row->findChild<QPushButton*>();
    // The help button stays inside the row and to the right of the checkbox.
    EXPECT_LE(help->geometry().right(), row->width() - 1);
    EXPECT_GE(help->geometry().left(), box->geometry().right());
    // The box keeps the full name as its text; the tool tip and the accessible name carry it whole
    // as well.
    EXPECT_EQ(box->text().toStdString(), longName);
    EXPECT_EQ(box->toolTip().toStdString(), longName);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), longName);
    // The accessible description gives the depth from 1 and, under a parent, the parent's name.
    EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), "Level 2, in Game");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(help)->text(QAccessible::Name).toStdString(),
              "What's this? " + longName);

    // A name that fits is drawn whole, without a tool tip.
    std::unique_ptr<QWidget> top = sections[0]->getPanel();
    top->resize(400, top->sizeHint().height());
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    EXPECT_TRUE(top->findChild<QCheckBox*>()->toolTip().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(top->findChild<QCheckBox*>())
                  ->text(QAccessible::Description),
              QStringLiteral("Level 1"));
}

}  // namespace
