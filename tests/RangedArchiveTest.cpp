// An archive on a server that serves ranges is read through its central directory, fetching
// only the entries that are extracted; what the player sees must be what reading the archive
// whole shows. Each case installs the same archive twice into the same starting tree: once
// from a server that serves ranges, once from one that does not.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/RunContext.h"
#include "engine/StatusLog.h"
#include "support/CapturedOutput.h"
#include "support/EngineRun.h"
#include "support/QvFileIO.h"
#include "support/RawHttpServer.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"

namespace {

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

/// The game's data: a folder of files, of which the player has all but the changed ones.
std::vector<ZipEntry> release(std::size_t files) {
    std::vector<ZipEntry> entries{{"data/", "", true}};
    for (std::size_t i = 0; i < files; ++i) {
        entries.push_back({"data/file" + std::to_string(i) + ".bin", noise(20000 + i * 37, i)});
    }
    return entries;
}

class RangedArchive : public testing::Test {
  protected:
    /// Lays out what the player has: every file of `entries` but those in `changed`, which
    /// have an older content of another length.
    void startFrom(const std::vector<ZipEntry>& entries, const std::vector<std::size_t>& changed) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "Installer");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string path = dir_ + entries[i].name;
            if (entries[i].folder) {
                std::filesystem::create_directories(path);
            } else if (std::find(changed.begin(), changed.end(), i) != changed.end()) {
                writeFile(path, "an older version");
            } else {
                writeFile(path, entries[i].content);
            }
        }
    }

    /// Installs the one section holding the archive at `url`, and returns the console.
    std::string install(const std::string& url) {
        RunContext& run = engine_.run();
        const Section::List sections = engine_.select("NAME\nGame\n\nFOLDER\n\\\nURL\n" + url +
                                                      "\ngame.zip\nVERSION\n1\nEND\n");
        run.status().setText("");
        std::thread([&] { sections[0]->update(run); }).join();
        run.closeStatusLog();
        EXPECT_FALSE(sections[0]->errored()) << run.status().text();
        return run.status().text();
    }

    /// Installs from a server without ranges: what reading the archive whole shows.
    std::string streamed(const std::string& archive, const std::vector<ZipEntry>& entries,
                         const std::vector<std::size_t>& changed) {
        startFrom(entries, changed);
        FaultyResource whole{archive, "\"1\"", false};
        RawHttpServer server(
            [&](const auto& request, int socket) { whole.answer(request, socket); });
        return install("http://" + server.host() + "/");
    }

    void expectInstalled(const std::vector<ZipEntry>& entries) const {
        for (const ZipEntry& entry : entries) {
            if (!entry.folder) {
                EXPECT_TRUE(readFile(dir_ + entry.name) == entry.content) << entry.name;
            }
        }
    }

    EngineRun engine_;
    const std::string& dir_ = engine_.dir();
    const CapturedStderr errors_;
};

TEST_F(RangedArchive, OneChangedEntryCostsItsBytesAndTheDirectory) {
    struct Case {
        const char* name;
        bool zip64;
        std::vector<std::size_t> changed;
    };
    const std::vector<Case> cases = {
        {"one entry in the middle", false, {40}},
        {"the first and the last entry", false, {1, 80}},
        {"zip64", true, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ZipEntry> entries = release(80);
        const std::string archive = makeStoredZip(entries, c.zip64);
        const std::string reference = streamed(archive, entries, c.changed);

        startFrom(entries, c.changed);
        FaultyResource ranged{archive, "\"1\""};
        RawHttpServer server(
            [&](const auto& request, int socket) { ranged.answer(request, socket); });
        EXPECT_EQ(install("http://" + server.host() + "/"), reference);
        expectInstalled(entries);

        std::size_t changedBytes = 0;
        for (const std::size_t i : c.changed) {
            changedBytes += entries[i].content.size() + 200;  // header and descriptor
        }
        // The tail, which holds the directory here, and the changed entries.
        EXPECT_LE(ranged.bodyBytesSent, changedBytes + 64 * 1024);
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1 + c.changed.size());
        EXPECT_EQ(requests.front().header("range"), "bytes=-65536");
    }
}

TEST_F(RangedArchive, EverythingUpToDateFetchesNoEntry) {
    const std::vector<ZipEntry> entries = release(30);
    const std::string archive = makeStoredZip(entries);
    const std::string reference = streamed(archive, entries, {});
    startFrom(entries, {});
    FaultyResource ranged{archive, "\"1\""};
    RawHttpServer server([&](const auto& request, int socket) { ranged.answer(request, socket); });
    EXPECT_EQ(install("http://" + server.host() + "/"), reference);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(RangedArchive, WhatRangesCannotVouchForIsReadWhole) {
    const std::vector<ZipEntry> entries = release(40);
    const std::string archive = makeStoredZip(entries);
    // The central directory's record of an entry, found by its name after the last local one.
    const auto listed = [&archive](const std::string& name) { return archive.rfind(name); };
    struct Case {
        const char* name;
        std::vector<std::size_t> changed;
        // Changes the served archive's bytes, or the resource between requests.
        std::function<void(FaultyResource&)> alter;
        std::function<void(FaultyResource&, int request)> afterRequest;
    };
    const std::vector<Case> cases = {
        {"ranges not served", {20}, [](FaultyResource& r) { r.servesRanges = false; }, {}},
        {"the directory names another entry than the one fetched",
         {20},
         [&](FaultyResource& r) { r.body[listed("data/file20.bin") + 5] = 'X'; },
         {}},
        {"the directory lies about an entry of a later run",
         {5, 30},
         [&](FaultyResource& r) { r.body[listed("data/file30.bin") + 5] = 'X'; },
         {}},
        {"the archive changes after its directory was read",
         {20},
         {},
         [](FaultyResource& r, int request) {
             if (request == 1) {
                 r.etag = "\"2\"";
             }
         }},
        {"data descriptors: sizes unknown before the data",
         {},
         [&](FaultyResource& r) { r.body = makeZip(entries); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyResource resource{archive, "\"1\""};
        if (c.alter) {
            c.alter(resource);
        }
        // What reading the served bytes whole shows.
        FaultyResource whole{resource.body, "\"1\"", false};
        startFrom(entries, c.changed);
        std::string reference;
        {
            RawHttpServer server(
                [&](const auto& request, int socket) { whole.answer(request, socket); });
            reference = install("http://" + server.host() + "/");
        }

        startFrom(entries, c.changed);
        int served = 0;
        RawHttpServer server([&](const auto& request, int socket) {
            resource.answer(request, socket);
            if (c.afterRequest) {
                c.afterRequest(resource, ++served);
            }
        });
        EXPECT_EQ(install("http://" + server.host() + "/"), reference);
        expectInstalled(entries);
    }
}

}  // namespace
