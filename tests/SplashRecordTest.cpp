/*
 * Checks how readSplashRecord turns a record's bytes into splash settings or into a refusal
 * message, using records built word by word. It then checks the record, the picture and the error
 * path of the built program itself. The table cases cover the header checks and entries read in
 * order, where the last of a repeated type wins. They also cover unknown or overlong entries and
 * an entry count lower than the entries present. The program tests read the .config section and
 * the banner file from disk, and run patched copies of the program to see their exit code and
 * error text.
 */
#include "splash/SplashRecord.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "splash/ProgramFile.h"
#include "splash/SplashPicture.h"
#include "support/ErrorBoxes.h"
#include "support/PatchedProgram.h"

namespace {

// Words are laid out 4 bytes each, lowest byte first, and then tail's characters follow byte for
// byte with no terminator added.
std::vector<std::byte> bytesOf(std::vector<std::uint32_t> words, std::string tail = {}) {
    std::vector<std::byte> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::byte>(word >> (8 * i)));
        }
    }
    for (char c : tail) {
        bytes.push_back(static_cast<std::byte>(c));
    }
    return bytes;
}

// Concatenates parts in order, where a text tail has to sit between words.
std::vector<std::byte> join(std::initializer_list<std::vector<std::byte>> parts) {
    std::vector<std::byte> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

constexpr std::uint32_t MAGIC = 0x00425043;

// Fields a case leaves out are expected at these defaults: off, 0 seconds, no prefix.
struct Expected {
    bool show = false;
    std::uint32_t minimumSeconds = 0;
    std::optional<std::string> titlePrefix = std::nullopt;
};

struct Case {
    const char* name;
    std::optional<std::vector<std::byte>> record;
    const char* failure;  // empty: read
    Expected settings;
};

TEST(SplashRecord, ReadsTheSplashEntriesOrNamesWhyTheRecordIsRefused) {
    // An entry is a type, a byte length, then that many bytes. In "only as many entries as
    // counted" the count is 1, so the second entry goes unread and minimumSeconds stays 0. In the
    // overlong case, a length of 40 runs past the end, so only the first entry counts. Nonzero
    // words between the version and the count are not refused.
    const std::vector<Case> cases = {
        {"no section", std::nullopt, "Invalid component: no CPB", {}},
        {"bad magic", bytesOf({0x00425044, 2, 0, 0, 0, 0, 1, 27, 4, 1}), "Invalid CPB", {}},
        {"bad version", bytesOf({MAGIC, 1, 0, 0, 0, 0, 1, 27, 4, 1}), "Invalid CPB", {}},
        {"zero entries", bytesOf({MAGIC, 2, 0, 0, 0, 0, 0, 27, 4, 1}), "Invalid CPB", {}},
        {"shorter than the header", bytesOf({MAGIC, 2, 0, 0, 0, 0}), "Invalid CPB", {}},
        {"this program's record",
         bytesOf({MAGIC, 2, 0, 0, 0, 0, 2, 27, 4, 1, 29, 4, 0}),
         "",
         {.show = true, .minimumSeconds = 0, .titlePrefix = ""}},
        {"switch off", bytesOf({MAGIC, 2, 0, 0, 0, 0, 1, 27, 4, 0}), "", {.show = false}},
        {"the last of repeated types counts",
         bytesOf({MAGIC, 2, 0,          0,  0, 0, 6,  27, 4, 0,  28, 4,          9,
                  29,    4, 0x41414141, 27, 4, 5, 28, 4,  3, 29, 8,  0x74736556, 0x0000ff72}),
         "",
         {.show = true, .minimumSeconds = 3, .titlePrefix = "Vestr\xff"}},
        {"unknown types are passed over, whatever their length",
         join({bytesOf({MAGIC, 2, 7, 7, 7, 7, 3, 40, 5}, "abcde"), bytesOf({27, 4, 1, 41, 0})}),
         "",
         {.show = true}},
        {"only as many entries as counted",
         bytesOf({MAGIC, 2, 0, 0, 0, 0, 1, 27, 4, 1, 28, 4, 3}),
         "",
         {.show = true, .minimumSeconds = 0}},
        {"a prefix without its terminating zero",
         bytesOf({MAGIC, 2, 0, 0, 0, 0, 1, 29, 3}, "Ves"),
         "",
         {.titlePrefix = "Ves"}},
        {"an entry running past the end is not read",
         bytesOf({MAGIC, 2, 0, 0, 0, 0, 2, 27, 4, 1, 28, 40, 3}),
         "",
         {.show = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SplashRecordResult result = readSplashRecord(
            c.record ? std::optional<std::span<const std::byte>>(*c.record) : std::nullopt);
        EXPECT_EQ(result.failure, c.failure);
        // A result carries settings exactly when its failure text is empty.
        EXPECT_EQ(result.settings.has_value(), *c.failure == '\0');
        if (result.settings) {
            EXPECT_EQ(result.settings->show, c.settings.show);
            EXPECT_EQ(result.settings->minimumSeconds, c.settings.minimumSeconds);
            EXPECT_EQ(result.settings->titlePrefix, c.settings.titlePrefix);
        }
    }
}

// The built program's .config section must hold exactly the expected record. A name that is only a
// prefix of the real one, or a missing file, gives no section.
TEST(SplashRecord, TheProgramFileCarriesItsRecordInTheConfigSection) {
    auto section = readProgramSection(PROGRAM_PATH, ".config");
    ASSERT_TRUE(section.has_value());
    const std::vector<std::byte> record = bytesOf({MAGIC, 2, 0, 0, 0, 0, 2, 27, 4, 1, 29, 4, 0});
#ifdef _WIN32
    // The linker rounds a PE section's size up to its alignment, with zeros after the record.
    ASSERT_GE(section->size(), record.size());
    EXPECT_TRUE(std::all_of(section->begin() + static_cast<std::ptrdiff_t>(record.size()),
                            section->end(), [](std::byte b) { return b == std::byte{0}; }));
    // Trimmed to the record, so that the comparison below is the same on every platform.
    section->resize(record.size());
#endif
    EXPECT_EQ(*section, record);
    EXPECT_FALSE(readProgramSection(PROGRAM_PATH, ".confi").has_value());
    EXPECT_FALSE(readProgramSection("/nonexistent", ".config").has_value());
}

// 700 × 140 pixels at 4 bytes each make 392000 bytes of pixel data.
TEST(SplashRecord, TheBannerIsA700By140PictureOf32BitsPerPixel) {
    const auto bitmap = readSplashBitmap(splashPictureFile());
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(bitmap->width, 700);
    EXPECT_EQ(bitmap->height, 140);
    EXPECT_EQ(bitmap->pixels.size(), 700u * 140 * 4);
}

TEST(SplashRecord, AProgramFileWithoutAGoodRecordEndsWithCode1) {
    struct Patch {
        std::string_view from, to;
        const char* message;
    };
    // Named, so that they outlive the loop: a temporary in the range's initialiser would not.
    const std::string magic("CPB\0\2\0\0\0", 8);
    const std::string otherVersion("CPB\0\3\0\0\0", 8);
    // The first patch renames the section so that it cannot be found; the second changes one byte
    // at the record's start, so the record is refused.
    for (const Patch& patch : {Patch{".config", ".cunfig", "Invalid component: no CPB"},
                               Patch{magic, otherVersion, "Invalid CPB"}}) {
        SCOPED_TRACE(patch.message);
        const QTemporaryDir dir;
        const std::string program = patchedProgram(PROGRAM_PATH, dir, patch.from, patch.to);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));  // no message box to dismiss
        // Qt's offscreen platform lets the process start with no display at all.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(program), {});
        ASSERT_TRUE(waitAnsweringErrorBoxes(process, std::chrono::seconds(30)));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        // The message goes to standard error followed by a single newline, and nothing at all
        // reaches standard output.
        EXPECT_EQ(process.readAllStandardError().toStdString(), std::string(patch.message) + "\n");
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "the program never started";
    }
}

}  // namespace
