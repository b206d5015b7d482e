/*
 * Tests QvFileIO, which reads and writes lines of one file, by driving it through scripted calls
 * and comparing what the calls return and what bytes the file holds afterwards. Each FileCase
 * seeds a temporary folder with starting bytes, builds the object with the case's append flag,
 * runs the calls through run(), and checks the results, the file's bytes and an empty error log.
 * Separate tests cover paths that cannot be opened, lines over the length limit, moving back to
 * recorded positions, and whether a closed reader releases its handle. Data sizes come from chunk
 * and lineLimit so that line ends and long runs land on buffer boundaries.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/CapturedOutput.h"
#include "support/ProcessFigures.h"
#include "support/QvFileIO.h"

namespace {

// 64 * 1024 = 65536 bytes; the tests build data of one to three times this size so that reading
// crosses chunk boundaries.
constexpr std::size_t chunk =
    std::size_t{64} * 1024;  // the reader's buffer: line ends split across it
// 1024 * 1024 = 1048576 bytes; the long-line test expects readFromFile to return exactly this many
// bytes of an overlong line.
constexpr std::size_t lineLimit = std::size_t{1024} * 1024;

void writeBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps CR and LF bytes exactly as given, and the temporary stream closes at the
    // end of the statement, so the bytes are on disk before QvFileIO opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> readBytes(const std::string& path) {
    // An unopenable path gives nullopt rather than "", so a case can tell a removed file from an
    // empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each failure description ends with the line that says where it happened.
std::size_t descriptions(const std::string& log) {
    std::size_t count = 0;
    // Searching again from at + 1 counts each "\tat " once; a log holding two descriptions yields
    // 2.
    for (std::size_t at = log.find("\tat "); at != std::string::npos;
         at = log.find("\tat ", at + 1)) {
        ++count;
    }
    return count;
}

std::string shown(const std::optional<std::string>& line) {
    return line.value_or("<none>");
}

// Runs calls such as "read", "has", "line 2", "write:text", "write" (no text), "restart",
// "finish", "start" (returnToStart) and "remove" (deletes the file); "try:text" (a write and
// whether it reached the file),
// "pos" (position), "mark" and "back" (returnTo the position marked), "close" (closeReader).
// Returns what the reads, positions and tried writes gave.
std::vector<std::string> run(QvFileIO& file, const std::string& path,
                             const std::vector<std::string>& calls) {
    std::vector<std::string> results;
    // Starts at 0, so "back" with no earlier "mark" returns to the first byte.
    std::int64_t marked = 0;
    for (const std::string& call : calls) {
        // The four bytes "try:" are dropped and the rest is written; the result is taken right
        // after that single write.
        if (call.starts_with("try:")) {
            file.writeToFile(call.substr(4));
            results.emplace_back(file.lastWriteFailed() ? "false" : "true");
        } else if (call == "pos") {
            // Positions are byte offsets printed in decimal, e.g. "4" after reading "ab\r\n".
            results.push_back(std::to_string(file.position()));
        } else if (call == "mark") {
            marked = file.position();
        } else if (call == "back") {
            file.returnTo(marked);
        } else if (call == "close") {
            file.closeReader();
        } else if (call == "has") {
            results.emplace_back(file.hasNext() ? "true" : "false");
        } else if (call == "read") {
            results.push_back(shown(file.readFromFile()));
        } else if (call.starts_with("line ")) {
            // std::stoi keeps a sign, so "line -5" passes -5; the cases expect 0 and negative
            // numbers to give the first line.
            results.push_back(shown(file.readLine(std::stoi(call.substr(5)))));
        } else if (call == "write") {
            file.writeToFile();
        } else if (call.starts_with("write:")) {
            file.writeToFile(call.substr(6));
        } else if (call == "restart") {
            file.restartWriting();
        } else if (call == "finish") {
            file.finishWriting();
        } else if (call == "start") {
            file.returnToStart();
        } else if (call == "remove") {
            // Deletes the file while the object may still hold handles to it.
            std::filesystem::remove(path);
        } else {
            // ADD_FAILURE records the bad call and lets the loop continue with the rest.
            ADD_FAILURE() << "unknown call " << call;
        }
    }
    return results;
}

struct FileCase {
    const char* name;
    std::optional<std::string> before;  // the file's bytes; none: there is no file
    // Passed to the constructor; with false the case expects the old content to be emptied once,
    // when the writer first opens.
    bool append;
    std::vector<std::string> calls;
    // Only "read", "line", "has", "pos" and "try:" add entries; the other calls add nothing.
    std::vector<std::string> results;
    std::optional<std::string> after;  // the file's bytes while the object still lives
};

// gtest uses this to print the case's name instead of its raw bytes when a case fails.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class QvFileIOCalls : public testing::TestWithParam<FileCase> {};

TEST_P(QvFileIOCalls, ReadAndWriteLines) {
    const FileCase& c = GetParam();
    // A fresh folder per case, removed when the test ends, so cases never see each other's files.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("file.txt")).toStdString();
    if (c.before) {
        writeBytes(path, *c.before);
    }
    // Captured before construction so that messages from the constructor count too; the last check
    // expects none.
    const CapturedStderr log;
    QvFileIO file(path, c.append);
    EXPECT_EQ(run(file, path, c.calls), c.results);
    // Read while file is still alive, so lines written must already be in the file, not held back
    // until destruction.
    EXPECT_EQ(readBytes(path), c.after);
    EXPECT_EQ(log.text(), "");
}

const std::string ten = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n";
// Adding "\r\n" puts CR at offset 65535, the buffer's last byte, and LF at 65536, the next
// buffer's first; the next line then starts at 65537, which is chunk + 1.
const std::string fullChunk(chunk - 1, 'x');  // with one more byte, it fills the buffer

// The name generator makes each case's name its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, QvFileIOCalls,
    testing::Values(
        FileCase{"ReadTrimsButReadLineKeepsBlanks",
                 "  x\t\r\n\r\ny",
                 false,
                 {"read", "line 1", "line 2", "line 3", "line 4"},
                 {"x", "  x\t", "", "y", "<none>"},
                 "  x\t\r\n\r\ny"},
        FileCase{"EmptyLineBeforeTextIsEmptyText",
                 "a\r\n\r\nb\r\n",
                 false,
                 {"read", "read", "read", "read"},
                 {"a", "", "b", "<none>"},
                 "a\r\n\r\nb\r\n"},
        FileCase{"BlankLinesAtTheEndAreNotRead",
                 "a\r\n  \r\n\r\n",
                 false,
                 {"read", "has", "has", "read"},
                 {"a", "false", "false", "<none>"},
                 "a\r\n  \r\n\r\n"},
        FileCase{"LoneCrAndLoneLfEndLinesAndLfCrIsTwoEnds",
                 "a\rb\nc\n\rd",
                 false,
                 {"read", "read", "read", "read", "read", "read"},
                 {"a", "b", "c", "", "d", "<none>"},
                 "a\rb\nc\n\rd"},
        FileCase{"SeparatorControlsAreWhiteSpace",
                 "\x1C\x1D\x1E\x1F\v\f \t\r\n",
                 false,
                 {"has", "read"},
                 {"false", "<none>"},
                 "\x1C\x1D\x1E\x1F\v\f \t\r\n"},
        FileCase{"NoBreakSpaceIsTextAndEllipsisEndsNoLine",
                 "\xA0\r\na\x85z",
                 false,
                 {"has", "read", "read", "read"},
                 {"true", "\u00a0", "a\u2026z", "<none>"},
                 "\xA0\r\na\x85z"},
        FileCase{"ReadLineCountsFromTheStartAndReadGoesOnAfterIt",
                 "a\r\nb\r\n",
                 false,
                 {"line 2", "line 3", "line 1", "read", "line 0", "line -5"},
                 {"b", "<none>", "a", "b", "a", "a"},
                 "a\r\nb\r\n"},
        FileCase{"CrLfSplitAcrossTheBuffer",
                 fullChunk + "\r\ny",
                 false,
                 {"read", "read", "read"},
                 {fullChunk, "y", "<none>"},
                 fullChunk + "\r\ny"},
        FileCase{"LoneCrAtTheEndOfTheBuffer",
                 fullChunk + "\ry",
                 false,
                 {"read", "read", "read"},
                 {fullChunk, "y", "<none>"},
                 fullChunk + "\ry"},
        FileCase{"MissingFileIsCreatedEmpty",
                 std::nullopt,
                 false,
                 {"has", "read", "line 1"},
                 {"false", "<none>", "<none>"},
                 ""},
        FileCase{"FileIsEmptiedOnceWhenTheWriterOpens",
                 ten,
                 false,
                 {"read", "write:x", "write:y"},
                 {"1"},
                 "x\r\ny\r\n"},
        FileCase{"AppendKeepsTheOldLines",
                 "old\r\n",
                 true,
                 {"write:a", "restart", "write:b"},
                 {},
                 "old\r\na\r\nb\r\n"},
        FileCase{"RestartWritingEmptiesAtOnce", ten, false, {"restart"}, {}, ""},
        FileCase{"FinishedWriterDiscardsLinesUntilRestarted",
                 "old\r\n",
                 true,
                 {"finish", "write:a", "finish", "write:b", "finish", "restart", "write:c"},
                 {},
                 "old\r\na\r\nc\r\n"},
        FileCase{"BareWriteAddsOnlyCrLf", "", false, {"write", "write:a"}, {}, "\r\na\r\n"},
        FileCase{"LineFeedInsideATextIsKept",
                 "",
                 false,
                 {"write:a\nb", "start", "read", "read", "read"},
                 {"a", "b", "<none>"},
                 "a\nb\r\n"},
        FileCase{"CharacterOutsideTheCodePageIsWrittenAsQuestionMark",
                 "",
                 false,
                 {"write:\u20ac \u00e9 \u0416", "start", "read"},
                 {"\u20ac \u00e9 ?"},
                 "\x80 \xE9 ?\r\n"},
        FileCase{"PositionIsTheByteWhereTheNextLineStarts",
                 "ab\r\ncd\ref\n\n",
                 false,
                 {"pos", "read", "pos", "has", "pos", "read", "pos", "read", "pos", "read", "pos"},
                 {"0", "ab", "4", "true", "4", "cd", "7", "ef", "10", "<none>", "10"},
                 "ab\r\ncd\ref\n\n"},
        FileCase{"PositionAfterACrLfSplitAcrossTheBuffer",
                 fullChunk + "\r\ny",
                 false,
                 {"read", "pos"},
                 {fullChunk, std::to_string(chunk + 1)},
                 fullChunk + "\r\ny"},
        FileCase{"ReturnToAPositionTakenBefore",
                 "a\r\nb\r\nc\r\n",
                 false,
                 {"read", "mark", "read", "read", "back", "read", "start", "read"},
                 {"a", "b", "c", "b", "a"},
                 "a\r\nb\r\nc\r\n"},
        FileCase{"ClosedReaderGoesOnWhereItStood",
                 "a\r\n\r\nb\nc",
                 false,
                 {"read", "close", "pos", "read", "close", "close", "has", "read", "read", "read"},
                 {"a", "3", "", "true", "b", "c", "<none>"},
                 "a\r\n\r\nb\nc"},
        FileCase{"ClosedReaderSeesLinesWrittenSince",
                 "a\r\n",
                 true,
                 {"read", "close", "has", "write:b", "read"},
                 {"a", "false", "b"},
                 "a\r\nb\r\n"},
        FileCase{"AWriteTellsWhetherTheLineReachedTheFile",
                 "old\r\n",
                 true,
                 {"try:a", "finish", "try:b", "restart", "try:c"},
                 {"true", "false", "true"},
                 "old\r\na\r\nc\r\n"},
        FileCase{"ReturnToStartOnARemovedFileGoesOnOverTheOldHandle",
                 "a\r\nb\r\n",
                 false,
                 {"read", "remove", "start", "read", "read"},
                 {"a", "b", "<none>"},
                 std::nullopt}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(QvFileIO, PathThatCannotBeOpenedIsReportedOnceAndReadsNothing) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.filePath(QStringLiteral("missing")).toStdString();
    // The first path lies in a folder that does not exist; the second is the temporary folder
    // itself, a directory rather than a file.
    for (const std::string& path : {folder + "/file.txt", dir.path().toStdString()}) {
        SCOPED_TRACE(path);
        const CapturedStderr log;
        QvFileIO file(path);
        // Exactly one description, naming the path, comes from construction; the reads that follow
        // must add none.
        EXPECT_EQ(descriptions(log.text()), 1U);
        EXPECT_NE(log.text().find(path), std::string::npos);
        EXPECT_FALSE(file.hasNext());
        EXPECT_EQ(file.readFromFile(), std::nullopt);
        EXPECT_EQ(file.readLine(1), std::nullopt);
        EXPECT_EQ(descriptions(log.text()), 1U);
    }
    // The object still writes, and reads once the file can be opened.
    const std::string path = folder + "/file.txt";
    const CapturedStderr log;
    QvFileIO file(path);
    // The folder appears only after the object exists, so the write must open the file on its own
    // at that point.
    std::filesystem::create_directory(folder);
    file.writeToFile("a");
    // Reading back from the start must reopen the file that could not be opened at construction.
    file.returnToStart();
    EXPECT_EQ(file.readFromFile(), "a");
    EXPECT_EQ(readBytes(path), "a\r\n");
}

TEST(QvFileIO, LongLineIsCutAndLongBlankRunIsCrossed) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("long.txt")).toStdString();
    std::string blankLines;
    for (std::size_t i = 0; i < chunk; ++i) {
        blankLines += "\r\n";
    }
    const std::string spaces(3 * chunk, ' ');
    // The first line is 1048576 + 196608 x's plus "y"; then a line of 196608 spaces, 65536 empty
    // CR LF lines, "z", and a trailing run of spaces with no line end.
    writeBytes(path, std::string(lineLimit + 3 * chunk, 'x') + "y\r\n" + spaces + "\r\n" +
                         blankLines + "z\r\n" + spaces);

    const CapturedStderr log;
    QvFileIO file(path);
    // Only the first lineLimit bytes come back; the remaining x's and the "y" are dropped, and the
    // cut is reported once.
    EXPECT_EQ(file.readFromFile(), std::string(lineLimit, 'x'));
    EXPECT_EQ(descriptions(log.text()), 1U);
    EXPECT_NE(log.text().find(path), std::string::npos);

    // The line of spaces, then one empty line per CR LF before the z.
    std::size_t empty = 0;
    std::optional<std::string> line;
    // The line of spaces trims to "" and each of the 65536 empty lines gives "", so the count is 1
    // + 65536 = 65537 when "z" arrives.
    while ((line = file.readFromFile()) == "") {
        ++empty;
    }
    EXPECT_EQ(empty, 1 + chunk);
    EXPECT_EQ(line, "z");
    // The trailing spaces after "z" are blank, so no further line is offered.
    EXPECT_FALSE(file.hasNext());
    EXPECT_EQ(file.readFromFile(), std::nullopt);

    EXPECT_EQ(file.readLine(2), spaces);
    EXPECT_EQ(file.readLine(static_cast<std::int32_t>(3 + chunk)), "z");
    EXPECT_EQ(descriptions(log.text()), 1U);  // skipping the long line is not worth a message
}

// The section reader looks ahead and comes back: a position taken before must read on from
// there, inside the buffer or across chunks, and also after the end has been seen.
TEST(QvFileIO, MovingToAPositionTakenBeforeReadsOnFromThere) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("lines.txt")).toStdString();
    std::vector<std::string> lines;
    std::string text;
    // Lines are added until the text reaches 196608 bytes; every seventh, starting at i = 1, is
    // empty.
    for (std::size_t i = 0; text.size() < 3 * chunk; ++i) {
        lines.push_back(i % 7 == 1 ? std::string() : "line " + std::to_string(i));
        text += lines.back() + "\r\n";
    }
    lines.emplace_back("last");
    // The final "   \r\n" is blank at the end, so it is not read and the positions match lines one
    // for one.
    writeBytes(path, text + "last\r\n   \r\n");

    QvFileIO file(path);
    std::vector<std::int64_t> positions;
    while (file.hasNext()) {
        // Taken before each read, so positions[i] is the byte where lines[i] starts.
        positions.push_back(file.position());
        file.readFromFile();
    }
    ASSERT_EQ(positions.size(), lines.size());
    const std::size_t last = lines.size() - 1;
    for (const std::size_t i :
         {last, std::size_t{0}, last / 2, std::size_t{1}, last / 2 + 3, last - 1, last / 3, last}) {
        file.moveTo(positions[i]);
        ASSERT_TRUE(file.hasNext()) << i;
        EXPECT_EQ(file.readFromFile(), lines[i]) << i;
        if (i < last) {
            // After reading a line the position must equal the recorded start of the next one.
            EXPECT_EQ(file.position(), positions[i + 1]) << i;
        }
    }
    EXPECT_FALSE(file.hasNext());
}

TEST(QvFileIO, AClosedReaderHoldsNoFileAndAWriterThatCannotOpenSaysSo) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("file.txt")).toStdString();
    writeBytes(path, "a\r\nb\r\n");
    // openFileCount gives the process's open handles; this is the baseline before the object
    // exists.
    const long before = openFileCount();
    QvFileIO file(path);
    EXPECT_EQ(file.readFromFile(), "a");
    // Reading leaves exactly one more handle open for the reader.
    EXPECT_EQ(openFileCount(), before + 1);
    file.closeReader();
    EXPECT_EQ(openFileCount(), before);
    // Reading after closeReader reopens the file and continues with the second line, not the
    // first.
    EXPECT_EQ(file.readFromFile(), "b");
    file.closeReader();

    // The file became a folder: no writer opens, and the caller learns it.
    std::filesystem::remove(path);
    // A folder now stands at the file's path, so opening a writer there fails.
    std::filesystem::create_directory(path);
    file.writeToFile("x");
    EXPECT_TRUE(file.lastWriteFailed());
    EXPECT_FALSE(file.readFromFile().has_value());
}

}  // namespace
