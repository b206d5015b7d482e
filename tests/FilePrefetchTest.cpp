// A section's plain files are fetched ahead of the console, several at once; the console must
// read exactly as when they are fetched one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FilePrefetch.h"
#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/Download.h"
#include "support/EngineRun.h"
#include "support/QvFileIO.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

std::string content(std::size_t i) {
    return std::string(100 + i % 50, static_cast<char>('a' + i % 26));
}

std::string otherContent(std::size_t i) {
    return std::string(100 + i % 50, static_cast<char>('A' + i % 26));
}

TEST(FilePrefetch, ASectionOfManyFilesReadsAsOneFetchedAfterTheOther) {
    constexpr std::size_t files = 500;
    constexpr std::size_t missing = 250;
    constexpr std::size_t deleteBefore = 300;
    // From here on the files come from another folder of the server, and one is named twice.
    constexpr std::size_t otherFrom = 400;
    constexpr std::size_t twice = 421;
    EngineRun engine;
    const std::string& dir = engine.dir();
    writeFile(dir + "victim.txt", "to be deleted");

    // Every seventh file is there already; the server answers each request a little late, so
    // that requests overlap when they run ahead.
    TestHttpServer server;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::atomic<int> fetchedBeforeTheDelete{0};
    server.server().Get(R"(/files/f(\d+)\.txt)",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            const int now = ++inFlight;
                            int most = mostInFlight;
                            while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
                            }
                            const std::size_t i = std::stoul(request.matches[1]);
                            if (i >= deleteBefore && !std::filesystem::exists(dir + "marker")) {
                                ++fetchedBeforeTheDelete;
                            }
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            if (i == missing) {
                                response.status = 404;
                            } else {
                                response.set_content(content(i), "application/octet-stream");
                            }
                            --inFlight;
                        });
    server.server().Get(R"(/other/f(\d+)\.txt)",
                        [](const httplib::Request& request, httplib::Response& response) {
                            response.set_content(otherContent(std::stoul(request.matches[1])),
                                                 "application/octet-stream");
                        });

    std::string section = "NAME\nMany\n\nFOLDER\n\\\nURL\nhttp://" + server.host() + "/files/\n";
    std::string expected;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        if (i == deleteBefore) {
            // The folder is made when its line is carried out: a request that comes before it
            // was fetched ahead of the lines before it.
            section += "DELETE\nvictim.txt\nFOLDER\nmarker\nFOLDER\n\\\n";
        }
        if (i == otherFrom) {
            section += "URL\nhttp://" + server.host() + "/other/\n";
        }
        section += name + "\n";
        const bool there = i % 7 == 0;
        if (there) {
            writeFile(dir + name, content(i));
        }
        const std::string length = i == missing ? "-1" : std::to_string(content(i).size());
        expected += "Checking: " + name +
                    "\nCurrent File Size: " + (there ? std::to_string(content(i).size()) : "0") +
                    "\nNew File Size: " + length + "\n";
        if (there) {
            expected += "The File " + name + " is up to date.\n";
        } else {
            expected += "The File " + name + " is out of date.\n";
            if (i != missing) {
                expected += "Downloaded: " + dir + name + "\t\t" +
                            kilobytesText(static_cast<std::int64_t>(content(i).size())) + " KB\n";
            }
        }
        if (i == twice) {
            // Its second line finds the file that the first one fetched.
            section += name + "\n";
            const std::string length = std::to_string(content(i).size());
            expected += "Checking: " + name + "\nCurrent File Size: " + length +
                        "\nNew File Size: " + length + "\nThe File " + name + " is up to date.\n";
        }
    }
    section += "VERSION\n1\nEND\n";

    const CapturedStderr errors;
    RunContext& run = engine.run();
    const auto many = engine.select(section).front();
    run.status().setText("");
    std::thread([&] { many->update(run); }).join();

    EXPECT_EQ(run.status().text(), expected + "Done with section: Many\n");
    EXPECT_TRUE(many->errored());
    // The missing file: once for its request, once for the second try that a failed request
    // gets, at its place in the log.
    const std::string log = errors.text();
    EXPECT_NE(log.find("f250.txt"), std::string::npos) << log;
    EXPECT_EQ(log.find("f251.txt"), std::string::npos) << log;
    // A section that failed changes nothing.
    for (std::size_t i = 0; i < files; ++i) {
        const std::string file = dir + "f" + std::to_string(i) + ".txt";
        if (i % 7 == 0) {
            EXPECT_EQ(readFile(file), content(i)) << i;
        } else {
            EXPECT_FALSE(std::filesystem::exists(file)) << i;
        }
    }
    EXPECT_EQ(readFile(dir + "victim.txt"), "to be deleted");
    EXPECT_EQ(fetchedBeforeTheDelete, 0) << "a file after the DELETE line was asked for first";
    EXPECT_GT(mostInFlight, 1);
    EXPECT_LE(mostInFlight, static_cast<int>(FilePrefetch::window));
}

}  // namespace
