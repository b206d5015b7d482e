// A section's plain files are fetched ahead of the console, several at once; the console must
// read exactly as when they are fetched one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/FilePrefetch.h"
#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/Download.h"
#include "support/EngineRun.h"
#include "support/PathSeparator.h"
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

// What a file of `size` bytes, missing before, prints when it is fetched into `local`.
std::string fetchedLines(const std::string& name, const std::string& local, std::size_t size) {
    const std::string length = std::to_string(size);
    return "Checking: " + name + "\nCurrent File Size: 0\nNew File Size: " + length +
           "\nThe File " + name + " is out of date.\nDownloaded: " + local + "\t\t" +
           kilobytesText(static_cast<std::int64_t>(size)) + " KB\n";
}

/// A server whose requests for /files/... are counted, with the connections they came on, and
/// a second one whose requests may be held until the first one's requests so far satisfy a
/// condition, or 20 s have passed: held there, they take none of the first one's threads.
class CountingServer {
  public:
    /// With `keepConnections`, a connection is closed by the client alone, so that counting
    /// them counts the client's; without, each is closed after its answer, so that many
    /// requests in a row find a thread of the server free, whatever it holds.
    explicit CountingServer(bool keepConnections = true) {
        if (keepConnections) {
            server_.server().set_keep_alive_max_count(1000);
        } else {
            server_.server().set_keep_alive_max_count(1);
        }
        serve(server_, true);
        serve(held_, false);
    }

    static std::string body(const std::string& name, std::size_t size) {
        return std::string(size, static_cast<char>('a' + name.size() % 26));
    }
    std::string base() const { return "http://" + server_.host() + "/files/"; }
    std::string heldBase() const { return "http://" + held_.host() + "/files/"; }
    /// Holds the request for `name` on the second server until `until` holds for the names
    /// requested from the first one so far.
    void hold(const std::string& name, std::function<bool(const std::vector<std::string>&)> until,
              std::chrono::milliseconds settle = {}) {
        const std::scoped_lock lock(mutex_);
        holds_[name] = {std::move(until), settle};
    }
    /// Answers the request for `name` only after `pause`.
    void delay(const std::string& name, std::chrono::milliseconds pause) {
        const std::scoped_lock lock(mutex_);
        delays_[name] = pause;
    }
    void size(const std::string& name, std::size_t bytes) {
        const std::scoped_lock lock(mutex_);
        sizes_[name] = bytes;
    }
    /// The names requested when the held request for `name` was answered.
    std::vector<std::string> heldWhile(const std::string& name) {
        const std::scoped_lock lock(mutex_);
        return heldWhile_[name];
    }
    std::size_t connections() {
        const std::scoped_lock lock(mutex_);
        return ports_.size();
    }

  private:
    void serve(TestHttpServer& server, bool counted) {
        server.server().Get(R"(/files/(.+))", [this, counted](const httplib::Request& request,
                                                              httplib::Response& response) {
            const std::string name = request.matches[1];
            std::unique_lock lock(mutex_);
            if (counted) {
                requested_.push_back(name);
                ports_.insert(request.remote_port);
                arrived_.notify_all();
            }
            if (const auto delay = delays_.find(name); delay != delays_.end()) {
                arrived_.wait_for(lock, delay->second, [] { return false; });
            }
            const std::size_t size = sizes_.contains(name) ? sizes_[name] : 100;
            // The headers go out at once; a held body waits, so that the client's wait for
            // an answer does not run out.
            response.set_content_provider(
                size, "application/octet-stream",
                [this, name, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::unique_lock lock(mutex_);
                    if (const auto held = holds_.find(name); held != holds_.end() && offset == 0) {
                        arrived_.wait_for(lock, std::chrono::seconds(20),
                                          [&] { return held->second.until(requested_); });
                        // Requests that were to come after those have time to.
                        arrived_.wait_for(lock, held->second.settle, [] { return false; });
                        heldWhile_[name] = requested_;
                    }
                    lock.unlock();
                    const std::string all = body(name, size);
                    sink.write(all.data() + offset, all.size() - offset);
                    return true;
                });
        });
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> requested_;
    std::set<int> ports_;
    struct Hold {
        std::function<bool(const std::vector<std::string>&)> until;
        std::chrono::milliseconds settle{};
    };
    std::map<std::string, Hold> holds_;
    std::map<std::string, std::vector<std::string>> heldWhile_;
    std::map<std::string, std::size_t> sizes_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    TestHttpServer server_;
    TestHttpServer held_;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FilePrefetch, FilesOfTheNextFoldersAreFetchedBeforeTheFolderLines) {
    constexpr int folders = static_cast<int>(FilePrefetch::window);
    CountingServer server;
    // The first file comes only once the last folder's file was asked for.
    server.hold("d0/f0.txt", [](const std::vector<std::string>& requested) {
        return contains(requested, "d" + std::to_string(folders - 1) + "/f.txt");
    });
    EngineRun engine;
    std::string section = "NAME\nFolders\n";
    std::string expected;
    for (int i = 0; i < folders; ++i) {
        const std::string folder = "d" + std::to_string(i);
        const std::string name = i == 0 ? "f0.txt" : "f.txt";
        // FOLDER and SUBFOLDER lines in turn; a SUBFOLDER line goes below the FOLDER before it.
        if (i % 2 == 0) {
            section += "FOLDER\n" + folder + "\n";
        } else {
            section += "FOLDER\n\\\nSUBFOLDER\n" + folder + "\n";
        }
        section +=
            "URL\n" + (i == 0 ? server.heldBase() : server.base()) + folder + "/\n" + name + "\n";
        expected +=
            fetchedLines(name, engine.dir() + folder + std::string(pathSeparator) + name, 100);
    }
    section += "VERSION\n1\nEND\n";

    const RunOutcome outcome = engine.install(section);

    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(engine.run().status().text(), "Starting section: Folders\n" + expected +
                                                "Done with section: Folders\nInstall Finished.\n");
    EXPECT_TRUE(
        contains(server.heldWhile("d0/f0.txt"), "d" + std::to_string(folders - 1) + "/f.txt"));
    for (int i = 0; i < folders; ++i) {
        const std::string name = i == 0 ? "f0.txt" : "f.txt";
        const std::string folder = "d" + std::to_string(i) + "/";
        EXPECT_EQ(readFile(engine.dir() + folder + name), CountingServer::body(folder + name, 100))
            << i;
    }
}

TEST(FilePrefetch, AFileThatTakesItsTimeLetsTheLaterOnesComeAndWaitBoundedly) {
    // More than can wait, so that the bound is reached while the first file is held.
    constexpr std::size_t later = FilePrefetch::window + FilePrefetch::waiting + 20;
    CountingServer server(false);
    server.size("big.bin", std::size_t{300} * 1024);
    server.hold(
        "big.bin",
        [](const std::vector<std::string>& requested) {
            return requested.size() >= FilePrefetch::waiting;
        },
        std::chrono::milliseconds(300));
    EngineRun engine;
    std::string section = "NAME\nLarge first\nFOLDER\n\\\nURL\n" + server.heldBase() +
                          "\nbig.bin\nURL\n" + server.base() + "\n";
    std::string expected =
        fetchedLines("big.bin", engine.dir() + "big.bin", std::size_t{300} * 1024);
    for (std::size_t i = 0; i < later; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        section += name + "\n";
        expected += fetchedLines(name, engine.dir() + name, 100);
    }
    section += "VERSION\n1\nEND\n";

    const RunOutcome outcome = engine.install(section);

    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(engine.run().status().text(),
              "Starting section: Large first\n" + expected +
                  "Done with section: Large first\nInstall Finished.\n");
    // The files that ended while the large one was held and, at most, the transfers that were
    // under way when the last of those ended.
    const std::size_t asked = server.heldWhile("big.bin").size();
    EXPECT_GE(asked, FilePrefetch::waiting);
    EXPECT_LE(asked, FilePrefetch::waiting + FilePrefetch::window - 1);
    EXPECT_TRUE(readFile(engine.dir() + "big.bin") ==
                CountingServer::body("big.bin", std::size_t{300} * 1024));
    EXPECT_EQ(readFile(engine.dir() + "f0.txt"), CountingServer::body("f0.txt", 100));
}

TEST(FilePrefetch, ConnectionsStayOpenWhenTheLookAheadRunsDry) {
    // Lots of files whose last one comes late, with a deletion between two lots that the look
    // ahead stops at: each lot finds the connections that the first one opened, though the
    // other transfers of the lot before ended long before its last one.
    constexpr std::size_t files = 5;
    constexpr std::size_t lots = 4;
    CountingServer server;
    EngineRun engine;
    std::string section = "NAME\nLots\nFOLDER\n\\\nURL\n" + server.base() + "\n";
    for (std::size_t i = 0; i < lots * files; ++i) {
        if (i % files == 0 && i > 0) {
            writeFile(engine.dir() + "old" + std::to_string(i) + ".txt", "old");
            section += "DELETE\nold" + std::to_string(i) + ".txt\n";
        }
        if (i % files == files - 1) {
            server.delay("f" + std::to_string(i) + ".txt", std::chrono::milliseconds(300));
        }
        section += "f" + std::to_string(i) + ".txt\n";
    }
    section += "VERSION\n1\nEND\n";

    const RunOutcome outcome = engine.install(section);

    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_FALSE(std::filesystem::exists(engine.dir() + "old5.txt"));
    EXPECT_EQ(server.connections(), files);
}

}  // namespace
