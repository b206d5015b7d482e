// SHA-256 fed block by block against the standard's test vectors, whatever the block sizes.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Sha256Stream.h"
#include "support/TestFiles.h"

namespace {

struct Vector {
    std::string message;
    std::string digest;
};

// Built once on first call, so the million-byte message is made a single time; the tests reach
// cases by position (0 empty, 1 "abc", 3 a million 'a's).
const std::vector<Vector>& vectors() {
    static const std::vector<Vector> known = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return known;
}

TEST(Sha256Stream, KnownVectorsWhateverTheBlockSize) {
    for (const Vector& vector : vectors()) {
        // The sizes straddle the 64-byte SHA-256 block: 1, 63, 64 and 65 split messages across
        // block boundaries, and 1<<20 exceeds every message, so each goes in one update. The empty
        // message makes no update at all.
        for (const std::size_t block : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                        std::size_t{65}, std::size_t{2048}, std::size_t{1} << 20}) {
            Sha256Stream stream;
            for (std::size_t at = 0; at < vector.message.size(); at += block) {
                // substr clamps the last piece: a million bytes in blocks of 65 end with 1,000,000
                // - 15,384 * 65 = 40 bytes.
                stream.update(std::string_view(vector.message).substr(at, block));
            }
            EXPECT_EQ(hexDigest(stream.digest()), vector.digest)
                << vector.message.size() << " bytes in blocks of " << block;
            // size() must count every byte fed, whatever the split.
            EXPECT_EQ(stream.size(), static_cast<std::int64_t>(vector.message.size()));
        }
    }
}

TEST(Sha256Stream, DigestOnTheWayLeavesTheStreamGoing) {
    Sha256Stream stream;
    stream.update("ab");
    // A digest after "ab" and then the matching one after "c" show that digest() does not end the
    // stream.
    EXPECT_NE(hexDigest(stream.digest()), vectors()[1].digest);
    stream.update("c");
    EXPECT_EQ(hexDigest(stream.digest()), vectors()[1].digest);
}

TEST(Sha256Stream, HexDigestReadsBackAndRefusesOtherText) {
    for (const Vector& vector : vectors()) {
        const auto digest = parseHexDigest(vector.digest);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(hexDigest(*digest), vector.digest);
    }
    const std::string good = vectors()[1].digest;
    // Each must be refused: empty, 63 and 65 characters, upper case, a non-hex letter and a
    // leading space.
    for (const std::string& bad : {std::string(), good.substr(1), good + "0", "BA" + good.substr(2),
                                   "g" + good.substr(1), " " + good.substr(1)}) {
        EXPECT_FALSE(parseHexDigest(bad).has_value()) << bad;
    }
}

TEST(Sha256Stream, HashesLocalFilesAndRefusesWhatIsNoFile) {
    const QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    writeFile(folder + "/big", vectors()[3].message);
    const auto big = hashFile(folder + "/big");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->size, 1'000'000);
    EXPECT_EQ(hexDigest(big->digest), vectors()[3].digest);
    writeFile(folder + "/empty", "");
    ASSERT_TRUE(hashFile(folder + "/empty").has_value());
    EXPECT_EQ(hexDigest(hashFile(folder + "/empty")->digest), vectors()[0].digest);

    // A missing path and a directory both give no value.
    EXPECT_FALSE(hashFile(folder + "/missing").has_value());
    std::filesystem::create_directory(folder + "/folder");
    EXPECT_FALSE(hashFile(folder + "/folder").has_value());
}

}  // namespace
