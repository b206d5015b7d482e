// The release time stamp: read from a trusted comment as minisign writes it, and kept in the
// working folder so that only newer or equal releases follow.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/ReleaseStamp.h"
#include "support/TestFiles.h"

namespace {

// The comment must start with timestamp:, followed by an unsigned decimal that fits in int64
// (INT64_MAX passes, one more fails) and ends either the comment or at a tab.
TEST(ReleaseStamp, ReadsTheNumberAfterTimestamp) {
    struct Case {
        std::string comment;
        std::optional<std::int64_t> stamp;
    };
    const std::vector<Case> cases = {
        {"timestamp:1700000000\tfile:release.manifest\thashed", 1700000000},
        {"timestamp:1700000000\tfile:release.manifest", 1700000000},
        {"timestamp:42", 42},
        {"timestamp:0", 0},
        {"timestamp:9223372036854775807", INT64_MAX},
        {"timestamp:9223372036854775808", std::nullopt},
        {"timestamp:-5", std::nullopt},
        {"timestamp:", std::nullopt},
        {"timestamp: 5", std::nullopt},
        {"timestamp:5 file:x", std::nullopt},
        {"Timestamp:5", std::nullopt},
        {"release 5 timestamp:5", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseReleaseStamp(c.comment), c.stamp) << c.comment;
    }
}

TEST(ReleaseStamp, TheFileKeepsTheNewestStamp) {
    const QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/releasestamp.txt";
    const ReleaseStampFile file(path);
    // A missing file counts as 0, so any first release is accepted.
    EXPECT_EQ(file.newest(), 0) << "no file: nothing accepted yet";
    file.accept(1700000000);
    EXPECT_EQ(file.newest(), 1700000000);
    EXPECT_EQ(readFile(path), "1700000000\r\n");
    file.accept(1600000000);
    // accept ignores a stamp below the stored one; a fresh ReleaseStampFile confirms this on disk.
    EXPECT_EQ(ReleaseStampFile(path).newest(), 1700000000) << "an older stamp is not kept";
    file.accept(1800000000);
    EXPECT_EQ(ReleaseStampFile(path).newest(), 1800000000);

    // Empty, non-numeric, negative and 1000-digit overflowing contents all read as 0 instead of
    // throwing.
    for (const std::string& damaged :
         {std::string(), std::string("x\r\n"), std::string("-4"), std::string(1000, '9')}) {
        writeFile(path, damaged);
        EXPECT_EQ(file.newest(), 0) << damaged.substr(0, 20);
    }
}

}  // namespace
