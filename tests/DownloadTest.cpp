/*
 * Tests the download helpers against a local HTTP server: the formatting of percentages and
 * kilobyte figures, the progress callbacks of downloadFile, and the two download paths,
 * RunContext::download for the wizard's own files and Section::download for a section's files. The
 * fixture shares one RunContext whose observer records progress-bar events, a temporary directory
 * for local files, and sections built from a small section file written there. The wizard path is
 * expected to rewrite the status area's last line. A section's path appends its line, writes into
 * the partial file and reports through the bar. Both paths log failures to stderr.
 */
#include "support/Download.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/RunContext.h"
#include "engine/Section.h"
#include "engine/SectionReader.h"
#include "support/CapturedOutput.h"
#include "support/QvFileIO.h"
#include "support/RecordedEvents.h"
#include "support/ReplacingFile.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

/// Remembers the progress a transfer reports.
class RecordingProgress : public DownloadProgress {
  public:
    // Records the running total and the percentage as one string, such as "132096 50", so a case
    // can compare the whole sequence of displays at once; the announced length is left out because
    // the percentage already reflects it.
    void advanced(std::int64_t total, std::int64_t /*length*/, int percent) override {
        shown.push_back(std::to_string(total) + " " + std::to_string(percent));
    }
    // Keeps the final total; it stays -1 if finished is never called, which the byte-count checks
    // would catch.
    void finished(std::int64_t total) override { finishedWith = total; }

    std::vector<std::string> shown;
    std::int64_t finishedWith = -1;
};

class DownloadTest : public testing::Test {
  protected:
    void SetUp() override {
        // Every local path comes from this directory, so the test cannot go on without it.
        ASSERT_TRUE(directory_.isValid());
        // Without the observer, events_ would record no bars and the bar checks in the section
        // tests would always see an empty list.
        run_.setObserver(&events_);
    }

    // Builds a plain http address for a path the test server was told to serve, such as "/file0".
    std::string url(const std::string& path) const { return "http://" + server_.host() + path; }
    // A section of its own, as a section file describes it.
    std::shared_ptr<Section> section() const {
        // Each call writes game.txt afresh with CRLF line ends, so every case gets a new section
        // that has not errored yet.
        const std::string manifest = local("game.txt");
        writeFile(manifest, "NAME\r\nGame\r\nVERSION\r\n1.0\r\nEND\r\n");
        return std::make_shared<Section>(local(""),
                                         std::make_shared<SectionReader>(manifest, "game.txt"));
    }
    std::string local(const std::string& name) const {
        return directory_.filePath(QString::fromStdString(name)).toStdString();
    }
    TextArea& status() { return run_.status(); }

    TestHttpServer server_;
    QTemporaryDir directory_;
    RunContext run_{EngineConfig{}};
    RecordedEvents events_;
};

TEST(DownloadFigures, PercentDividesFirstAndStaysInRange) {
    struct Case {
        std::int64_t total;
        std::int64_t length;
        int percent;
    };
    // Each case gives the transferred total, the announced length and the expected whole
    // percentage; 1'263'616 of 2'807'808 is just over 45%, and 3'000'000'000 of 6'000'000'000
    // checks totals past the 32-bit range.
    const std::vector<Case> cases = {
        {29, 100, 28},  // 0.29 * 100 is 28.999999999999996
        {1'263'616, 2'807'808, 45},
        {100, 100, 100},
        {1, 3, 33},
        {0, 0, 0},  // not a number
        // No length announced, or less than arrived: the display stays between 0 and 100.
        {5000, -1, 0},
        {5000, 0, 100},
        {5000, 4000, 100},
        {std::numeric_limits<std::int64_t>::max(), 1, 100},
        {3'000'000'000, 6'000'000'000, 50},
    };
    for (const Case& c : cases) {
        // The streamed total and length name the failing case.
        EXPECT_EQ(downloadPercent(c.total, c.length), c.percent) << c.total << " of " << c.length;
    }
}

TEST(DownloadFigures, KilobytesInTheShortestForm) {
    // Each byte total is divided by 1024 and written in the shortest form that reads back the
    // same, with ".0" on whole numbers: 123'456 gives 120.5625, 1 gives 1/1024 = 9.765625E-4,
    // 10'240'000'000 gives exactly 10'000'000, the first whole value with an exponent, while
    // 10'239'998'976 gives 9'999'999.0.
    const std::vector<std::pair<std::int64_t, std::string>> kilobytes = {
        {0, "0.0"},
        {1, "9.765625E-4"},
        {1024, "1.0"},
        {1536, "1.5"},
        {123'456, "120.5625"},
        {1000, "0.9765625"},
        {1'025 * 1024, "1025.0"},
        {10'240'000'000, "1.0E7"},
        {10'239'998'976, "9999999.0"},
        {12'345'678'000, "1.2056326171875E7"},
    };
    for (const auto& [total, text] : kilobytes) {
        EXPECT_EQ(kilobytesText(total), text) << total;
    }
    // decimalText on its own: 0.001 up to below 10^7 is written plainly, 0.00099 and 1e21 switch
    // to an exponent, and 1/3 keeps the 16 digits needed to read back the same double.
    const std::vector<std::pair<double, std::string>> decimals = {
        {0.001, "0.001"},          {0.00099, "9.9E-4"}, {0.1, "0.1"},
        {100.0, "100.0"},          {1e21, "1.0E21"},    {1.0 / 3.0, "0.3333333333333333"},
        {123456.789, "123456.789"}};
    for (const auto& [value, text] : decimals) {
        EXPECT_EQ(decimalText(value), text) << value;
    }
}

TEST_F(DownloadTest, ShowsProgressEveryFilterPlusOneBlocks) {
    // A block is one read of up to 1024 bytes; a short last read is a block too.
    struct Case {
        int filter;
        std::size_t bytes;
        std::vector<std::string> shown;
    };
    // With Section::FILTER, 128 full blocks show nothing and the 129th shows its total, 129 * 1024
    // = 132096; 128 * 1024 + 1 bytes still shows once, because the 1-byte read is the 129th block,
    // and 258 blocks show at 132096 (50%) and 264192 (100%). RunContext::FILTER is checked the
    // same way at 1025 blocks.
    const std::vector<Case> cases = {
        {Section::FILTER, 128 * 1024, {}},
        {Section::FILTER, 129 * 1024, {"132096 100"}},
        {Section::FILTER, 128 * 1024 + 1, {"131073 100"}},
        {Section::FILTER, 258 * 1024, {"132096 50", "264192 100"}},
        {RunContext::FILTER, 1024 * 1024, {}},
        {RunContext::FILTER, 1025 * 1024, {"1049600 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", " << c.bytes << " bytes");
        // Each case gets its own server path, so no body served for one case answers another.
        const std::string path = "/f" + std::to_string(c.filter) + "-" + std::to_string(c.bytes);
        server_.serve(path, std::string(c.bytes, 'x'));
        RecordingProgress progress;
        downloadFile(url(path), local("file"), c.filter, progress);
        EXPECT_EQ(progress.shown, c.shown);
        // finished reports the whole byte count even when no progress was shown.
        EXPECT_EQ(progress.finishedWith, static_cast<std::int64_t>(c.bytes));
    }
}

TEST_F(DownloadTest, FinalLinesOfBothDownloads) {
    // The wizard's files end with a line of their own; a section's line is appended.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "0.0"}, {1, "9.765625E-4"}, {1024, "1.0"}, {1536, "1.5"}};
    // All sizes fit in one block, so neither path reaches a progress display.
    for (const auto& [size, kilobytes] : cases) {
        SCOPED_TRACE(size);
        const std::string body(size, 'b');
        const std::string path = "/file" + std::to_string(size);
        server_.serve(path, body);
        const std::string wizardFile = local("wizard.txt");
        const std::string sectionFile = local("section.bin");

        // The wizard path should replace the last line, here "old progress", with its Downloaded
        // line and keep the lines before it.
        status().setText("Checking files\nold progress");
        run_.download(url(path), wizardFile);
        EXPECT_EQ(status().text(),
                  "Checking files\nDownloaded: " + wizardFile + "\t\t" + kilobytes + " KB\n");
        EXPECT_EQ(readFile(wizardFile), body);

        status().setText("Starting section: Game\n");
        // Drops the bars of the previous iteration, so back() is this download's last event.
        events_.clear();
        const auto section = this->section();
        section->download(run_, url(path), sectionFile);
        EXPECT_FALSE(section->errored());
        EXPECT_EQ(status().text(), "Starting section: Game\nDownloaded: " + sectionFile + "\t\t" +
                                       kilobytes + " KB\n");
        // A section's file waits for the section's end to be put in place.
        EXPECT_EQ(readFile(ReplacingFile::partialPath(sectionFile)), body);
        // Too few blocks to show progress: from the start to "Working...".
        ASSERT_FALSE(events_.bars().empty());
        EXPECT_EQ(events_.bars().back(), "busy Working...");
    }
}

TEST_F(DownloadTest, ProgressTextsStayWhenTheTransferBreaks) {
    // The last progress display is what a failed transfer leaves behind.
    server_.serveBroken("/wizard", std::string(2'000'000, 'w'), 1025 * 1024 + 10);
    // For the section, 129 * 1024 + 10 of 200'000 bytes: the one display at 132'096 bytes is
    // 66.048%, so 66 and 129 KB.
    server_.serveBroken("/section", std::string(200'000, 's'), 129 * 1024 + 10);
    const std::string wizardFile = local("wizard.txt");
    const std::string sectionFile = local("section.bin");
    // Keeps the failure logs out of the test output.
    const CapturedStderr errors;

    run_.download(url("/wizard"), wizardFile);
    EXPECT_EQ(status().text(), "Downloading: " + wizardFile + "\t 52% Done\t 1025.0 KB");

    // A section's file is taken up again before the transfer counts as failed; the bar keeps
    // the last display, and the old file (here: none) stays.
    status().setText("");
    events_.clear();
    const auto section = this->section();
    section->download(run_, url("/section"), sectionFile);
    EXPECT_TRUE(section->errored());
    // A failed section download leaves the status area as it found it.
    EXPECT_EQ(status().text(), "");
    const std::vector<std::string> bars = events_.bars();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.front(), "66 Downloading: " + sectionFile + " 66% of 129 KB Done.");
    // No "Working...": the bar keeps the failed transfer's last progress.
    EXPECT_NE(bars.back().find(" Downloading: " + sectionFile), std::string::npos) << bars.back();
    EXPECT_FALSE(std::filesystem::exists(sectionFile));
    EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(sectionFile)));
}

TEST_F(DownloadTest, FailuresAreLoggedAndMarkTheSection) {
    server_.serveBroken("/broken", std::string(10'000, 'b'), 5'000);
    server_.serveStalled("/stalled", std::string(10'000, 's'), 0);
    struct Case {
        std::string address;
        std::string localName;
        std::string logged;
        // By the wizard's own download, which empties its file first; a section's download
        // never touches the old file of a transfer that fails.
        bool fileCreated;
    };
    // logged is a piece each log must contain: the HTTP status, the connection error, the path or
    // the local name.
    const std::vector<Case> cases = {
        {url("/missing"), "a", "404", true},
        {"http://" + refusingHost() + "/x", "b", "Failed to connect", true},
        {url("/broken"), "c", "/broken", true},
        {url("/stalled"), "d", "/stalled", true},
        // Checked before the local file is touched.
        {"not an address", "e", "not a URL", false},
        {url("/missing"), "no-such-folder/f", "no-such-folder/f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " into " + c.localName);
        // Every case runs through both paths with distinct local names, so one path's file cannot
        // be mistaken for the other's.
        for (const bool asSection : {false, true}) {
            const std::string path = local(c.localName + (asSection ? "-section" : ""));
            status().setText("before\n");
            events_.clear();
            const CapturedStderr errors;
            bool errored = false;
            if (asSection) {
                const auto section = this->section();
                section->download(run_, c.address, path);
                errored = section->errored();
            } else {
                run_.download(c.address, path);
            }
            const std::string log = errors.text();
            // Only the section path marks an error; the wizard path just logs.
            EXPECT_EQ(errored, asSection);
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("\r\n\tat "), std::string::npos) << log;  // where it failed
            EXPECT_EQ(status().text(), "before\n");
            // The wizard path empties its file before the transfer unless the address or the
            // folder is rejected first; the section path never leaves a file.
            EXPECT_EQ(std::filesystem::exists(path), c.fileCreated && !asSection);
            EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(path)));
            // A failure before any display leaves the bar untouched.
            EXPECT_EQ(events_.bars(), std::vector<std::string>());
        }
    }
}

TEST_F(DownloadTest, ReplacesALongerOldFileWhole) {
    server_.serve("/short", "new");
    const std::string path = local("old.txt");
    // The old content is longer than the three new bytes, so a write over it without truncation
    // would leave its tail behind.
    writeFile(path, "a much longer old content\r\n");
    run_.download(url("/short"), path);
    EXPECT_EQ(readFile(path), "new");
}

TEST_F(DownloadTest, ABodyWithoutLengthCompletes) {
    const std::string body(300 * 1024 + 5, 'c');
    // A chunked body announces no length.
    server_.serveChunked("/chunked", body);
    RecordingProgress progress;
    const std::string path = local("chunked.bin");
    // 300 * 1024 + 5 bytes make 301 blocks: displays at blocks 129 and 258, both at 0% since the
    // length is unknown, and none in the last 43 blocks.
    downloadFile(url("/chunked"), path, Section::FILTER, progress);
    // Without a length the percentage cannot be known; it shows 0 rather than nonsense.
    const std::vector<std::string> shown = {"132096 0", "264192 0"};
    EXPECT_EQ(progress.shown, shown);
    EXPECT_EQ(readFile(path), body);
}

}  // namespace
