/*
 * Checks how run events turn into console text, notes and progress-bar state. Each event goes to
 * StatusFormatter, which writes into the status and notes TextAreas, and separately to advanceBar,
 * which updates a BarState. After every event the tests compare the status text with a console
 * they build up themselves, and the bar with a short description.
 */
#include "engine/StatusFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TextArea.h"

namespace {

using namespace RunEvents;

// One event and what it should produce; `replaces` makes the expected console drop its unfinished
// last line before `console` is added, as progress lines that overwrite themselves do.
struct Step {
    RunEvent event;
    // The text the event adds to the console, and the bar afterwards.
    std::string console;
    std::string bar;
    // The text takes the place of the console's unfinished last line.
    bool replaces = false;
};

// A busy bar shows "busy" in place of its number, and any text follows after a space: value 50
// with "Working..." gives "50 Working...", and a busy bar without text gives "busy".
std::string describe(const BarState& bar) {
    return (bar.busy ? "busy" : std::to_string(bar.value)) + (bar.text ? " " + *bar.text : "");
}

// One section's run through every kind of step, and the lines and bar texts each gives.
TEST(StatusFormatter, EveryEventWritesItsLinesAndSetsTheBar) {
    const std::string local = "/g/Data/readme.txt";
    // The sizes in the expected texts are bytes divided by 1024: 1049600 gives 1025.0 KB, 1536
    // gives 1.5 KB, 1 gives 9.765625E-4 KB and 5000 gives 4.8828125 KB; a section file's bar shows
    // the 132096 bytes done as 129 KB, an extraction's bar the 264192 total as 258 KB.
    const std::vector<Step> steps = {
        {TransferStarted{Transfer::serverFile, "/g/Installer/list.txt", -1}, "", "0"},
        {TransferProgress{Transfer::serverFile, "/g/Installer/list.txt", 1049600, 2099200, 50},
         "Downloading: /g/Installer/list.txt\t 50% Done\t 1025.0 KB", "0", true},
        {TransferDone{Transfer::serverFile, "/g/Installer/list.txt", 1536},
         "Downloaded: /g/Installer/list.txt\t\t1.5 KB\n", "0", true},
        {SectionStarted{"Game", 1, 2}, "Starting section: Game\n", "0"},
        {FileChecking{"readme.txt"}, "Checking: readme.txt\n", "0"},
        {FileChecked{"readme.txt", 0, 132096, false},
         "Current File Size: 0\nNew File Size: 132096\nThe File readme.txt is out of date.\n", "0"},
        {TransferStarted{Transfer::sectionFile, local, -1}, "", "0"},
        {TransferProgress{Transfer::sectionFile, local, 132096, 264192, 50}, "",
         "50 Downloading: /g/Data/readme.txt 50% of 129 KB Done."},
        {TransferDone{Transfer::sectionFile, local, 1},
         "Downloaded: /g/Data/readme.txt\t\t9.765625E-4 KB\n", "busy Working..."},
        {FileChecking{"maps.zip"}, "Checking: maps.zip\n", "busy Working..."},
        {FileChecked{"Maps/a.map", 10, 10, true},
         "Current File Size: 10\nNew File Size: 10\nThe File Maps/a.map is up to date.\n",
         "busy Working..."},
        {TransferStarted{Transfer::passing, "Maps/a.map", 10},
         "Getting the next entry in the Zip file. This may take a while.\n", "0 Working..."},
        {TransferProgress{Transfer::passing, "Maps/a.map", 264192, 528384, 50}, "",
         "50 Getting next entry, 50% Done."},
        {TransferDone{Transfer::passing, "Maps/a.map", 10}, "Getting next entry, 100% Done.\n",
         "busy Working..."},
        {TransferStarted{Transfer::extraction, "/g/Data/Maps/b.map", 5000},
         "Starting Download and Extraction of: /g/Data/Maps/b.map\n", "0 Working..."},
        {TransferProgress{Transfer::extraction, "/g/Data/Maps/b.map", 264192, 528384, 50}, "",
         "50 Downloading And Extracting: /g/Data/Maps/b.map 50% (258 KB) done."},
        {TransferDone{Transfer::extraction, "/g/Data/Maps/b.map", 5000},
         "Downloaded And Extracted: /g/Data/Maps/b.map\t\t4.8828125 KB\n", "busy Working..."},
        {ArchiveDone{"maps.zip"}, "Finished  with Zip File: maps.zip\n", "busy Working..."},
        {SectionFailed{"Game", "maps.zip: cut"}, "", "busy Working..."},
        {SectionDone{"Game", true, true}, "Done with section: Game\n", "busy Working..."},
        {SectionRead{"Game"}, "", "busy Working..."},
        {RunFinished{true, 5001}, "Install Finished.\n",
         "100 Install finished with errors: see the notes."},
    };
    TextArea status;
    TextArea notes;
    StatusFormatter formatter(status, notes);
    BarState bar;
    std::string console;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.console);
        if (step.replaces) {
            // With no line feed the whole console is the unfinished line and is cleared; otherwise
            // everything after the last line feed goes, so "a\nDownloading" becomes "a\n".
            const std::size_t lastLine = console.rfind('\n');
            console.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
        }
        console += step.console;
        formatter.apply(step.event);
        advanceBar(bar, step.event);
        EXPECT_EQ(status.text(), console);
        EXPECT_EQ(describe(bar), step.bar);
    }
    // No event in this table writes to the notes, SectionFailed included.
    EXPECT_EQ(notes.text(), "");
}

// bar.file is set by progress on a section file or an extraction, and cleared by a finished
// transfer, by progress in passing an entry and by the end of the run.
TEST(StatusFormatter, TheBarNamesTheFileThatItsTextShows) {
    // What draws the bar shortens the path; its text stays whole for whoever reads it.
    const std::vector<std::pair<RunEvent, std::string>> steps = {
        {TransferProgress{Transfer::sectionFile, "/g/Data/a.txt", 2048, 4096, 50}, "/g/Data/a.txt"},
        {TransferDone{Transfer::sectionFile, "/g/Data/a.txt", 4096}, ""},
        {TransferProgress{Transfer::extraction, "/g/Data/Maps/b.map", 1024, 5000, 20},
         "/g/Data/Maps/b.map"},
        {TransferProgress{Transfer::passing, "Maps/c.map", 10, 100, 10}, ""},
        {RunFinished{false, 0}, ""},
    };
    BarState bar;
    for (const auto& [event, file] : steps) {
        SCOPED_TRACE(file);
        advanceBar(bar, event);
        EXPECT_EQ(bar.file, file);
        if (!file.empty()) {
            // Reached only for a non-empty file, which in this table always comes with a progress
            // event that also sets the text, so the dereference has a value.
            EXPECT_NE(bar.text->find(file), std::string::npos) << *bar.text;
        }
    }
}

TEST(StatusFormatter, NotesGrowAndAreReplacedWhenSaved) {
    TextArea status;
    TextArea notes;
    StatusFormatter formatter(status, notes);
    // Notes are appended in event order, and each block keeps its own trailing blank lines.
    formatter.apply(NotesAdded{"Post-Installation Notes for A\nhi\n\n\n"});
    formatter.apply(NotesAdded{"Post-Installation Notes for B\n\n\n"});
    EXPECT_EQ(notes.text(),
              "Post-Installation Notes for A\nhi\n\n\nPost-Installation Notes for B\n\n\n");
    // NotesSaved replaces the notes whole with its second field instead of appending it, and the
    // status area stays empty throughout.
    formatter.apply(NotesSaved{"/g/n.txt", "end\n\n\nall of it. saved as /g/n.txt"});
    EXPECT_EQ(notes.text(), "end\n\n\nall of it. saved as /g/n.txt");
    EXPECT_EQ(status.text(), "");
    // A run that went well fills the bar with that.
    BarState bar;
    advanceBar(bar, RunFinished{false, 0});
    EXPECT_EQ(describe(bar), "100 Install finished.");
}

}  // namespace
