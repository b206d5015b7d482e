// The cache of local file digests: a file is hashed again only when its size or modification
// time changed, what is remembered survives into the next run, and a damaged cache file costs
// nothing but the hashing.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <string>

#include "support/HashCache.h"
#include "support/Sha256Stream.h"
#include "support/TestFiles.h"

namespace {

Sha256Digest digestOf(const std::string& bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return stream.digest();
}

class HashCacheTest : public testing::Test {
  protected:
    std::string path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }

    // Writes a file and dates it an hour back, as an installed file that has sat there a while.
    void writeOld(const std::string& name, const std::string& bytes) const {
        writeFile(path(name), bytes);
        setTime(name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    void setTime(const std::string& name, std::filesystem::file_time_type time) const {
        std::filesystem::last_write_time(path(name), time);
    }
    std::filesystem::file_time_type timeOf(const std::string& name) const {
        return std::filesystem::last_write_time(path(name));
    }

    const QTemporaryDir dir_;
    const std::string cacheFile_ = path("hashcache.txt");
};

// The tests tell a remembered digest from a fresh one by changing a file's bytes behind the
// cache's back, keeping its size and time.
TEST_F(HashCacheTest, HashesAgainOnlyWhenSizeOrTimeChanged) {
    writeOld("a.bin", "first");
    const auto time = timeOf("a.bin");
    HashCache cache(cacheFile_);
    EXPECT_EQ(cache.digest(path("a.bin")), digestOf("first"));

    writeFile(path("a.bin"), "other");
    setTime("a.bin", time);
    EXPECT_EQ(cache.digest(path("a.bin")), digestOf("first")) << "same size and time: remembered";
    EXPECT_TRUE(cache.matches(path("a.bin"), 5, digestOf("first")));

    setTime("a.bin", time - std::chrono::minutes(1));
    EXPECT_EQ(cache.digest(path("a.bin")), digestOf("other")) << "another time: hashed again";
    writeOld("a.bin", "longer!");
    EXPECT_EQ(cache.digest(path("a.bin")), digestOf("longer!")) << "another size: hashed again";
}

TEST_F(HashCacheTest, WhatIsRememberedSurvivesIntoTheNextRun) {
    writeOld("a.bin", "first");
    writeOld("gone.bin", "soon gone");
    const auto time = timeOf("a.bin");
    {
        HashCache cache(cacheFile_);
        cache.digest(path("a.bin"));
        cache.digest(path("gone.bin"));
        cache.save();
    }
    std::filesystem::remove(path("gone.bin"));
    writeFile(path("a.bin"), "other");
    setTime("a.bin", time);

    HashCache next(cacheFile_);
    EXPECT_EQ(next.digest(path("a.bin")), digestOf("first"));
    EXPECT_FALSE(next.digest(path("gone.bin")).has_value());
    next.save();
    EXPECT_EQ(readFile(cacheFile_).find("gone.bin"), std::string::npos) << readFile(cacheFile_);
}

TEST_F(HashCacheTest, MatchesComparesSizeFirstThenDigest) {
    writeOld("a.bin", "content");
    HashCache cache(cacheFile_);
    EXPECT_TRUE(cache.matches(path("a.bin"), 7, digestOf("content")));
    EXPECT_FALSE(cache.matches(path("a.bin"), 7, digestOf("CONTENT")));
    EXPECT_FALSE(cache.matches(path("a.bin"), 8, digestOf("content")));
    EXPECT_FALSE(cache.matches(path("missing.bin"), 0, digestOf("")));
    std::filesystem::create_directory(path("folder"));
    EXPECT_FALSE(cache.digest(path("folder")).has_value());
}

TEST_F(HashCacheTest, AFileChangedJustNowIsNotRememberedUnlessItsWriterSaysSo) {
    writeFile(path("fresh.bin"), "first");
    const auto time = timeOf("fresh.bin");
    HashCache cache(cacheFile_);
    EXPECT_EQ(cache.digest(path("fresh.bin")), digestOf("first"));
    writeFile(path("fresh.bin"), "other");
    setTime("fresh.bin", time);
    EXPECT_EQ(cache.digest(path("fresh.bin")), digestOf("other"))
        << "a change in the same tick as the hashing must not be hidden";

    // The engine writes and checks a file, then tells the cache what it holds.
    cache.remember(path("fresh.bin"), digestOf("checked"));
    EXPECT_EQ(cache.digest(path("fresh.bin")), digestOf("checked"));
}

TEST_F(HashCacheTest, ADamagedCacheFileStartsEmpty) {
    writeOld("a b.bin", "content");
    const std::string good = std::to_string(7) + " 1 " + hexDigest(digestOf("x")) + " ";
    for (const std::string& damaged :
         {std::string(), std::string("garbage\n"), std::string(100000, '\n'),
          "vsth-hash-cache 1\n" + good,
          "vsth-hash-cache 1\nx 1 " + hexDigest(digestOf("x")) + " " + path("a b.bin") + "\n",
          "vsth-hash-cache 1\n" + std::string(20000, 'a') + "\n",
          "vsth-hash-cache 2\n" + good + path("a b.bin") + "\n"}) {
        writeFile(cacheFile_, damaged);
        HashCache cache(cacheFile_);
        EXPECT_EQ(cache.digest(path("a b.bin")), digestOf("content")) << damaged.substr(0, 80);
    }
}

}  // namespace
