// An update server out to harm the player, case by case: what it sends, and what the updater
// must hold whatever it sends. Each case runs the selection and the installation as the
// wizard's pages do, in a child process of its own (this test program run again for that one
// case), so that the peak memory measured is the case's own. The parent then checks what the
// run left: the sections that failed, the error log, the install directory, the working
// folders, everything outside, and the bounds.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/InstallLayout.h"
#include "engine/InstalledVersionsFile.h"
#include "engine/MetadataLimits.h"
#include "engine/RunContext.h"
#include "support/EngineRun.h"
#include "support/ProcessFigures.h"
#include "support/QvFileIO.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

// Set in the child: the root folder of its case.
constexpr const char* childVariable = "HOSTILE_SERVER_CASE_ROOT";
const std::string updaterPath = "/qzr/downloads_public/updater/";
constexpr long memoryBoundKiB = 128L * 1024;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory and quarantine are counted too: the bound says nothing then.
constexpr bool memoryMeasured = false;
#else
constexpr bool memoryMeasured = true;
#endif

/// The folders of one case: the install directory, a folder beside it that nothing may touch,
/// and the case's papers (the child's report, output and error log).
struct Places {
    explicit Places(const std::string& rootFolder)
        : root(rootFolder + "/"),
          mainpath(root + "install/"),
          outside(root + "outside/"),
          work(root + "work/") {}

    std::string root;
    std::string mainpath;
    std::string outside;
    std::string work;
};

/// The update server of one case, in the child.
class Server {
  public:
    std::string url(const std::string& name) const {
        return "http://" + http_.host() + updaterPath + name;
    }
    void publish(const std::string& name, std::string body) {
        http_.serve(updaterPath + name, std::move(body));
    }
    /// The section list: the installed section "Kept" first, then `names` under the updater's
    /// folder.
    void list(const std::vector<std::string>& names) {
        std::string text = url("kept.txt") + "\r\n";
        for (const std::string& name : names) {
            text += url(name) + "\r\n";
        }
        publish("filenames.txt", std::move(text));
    }
    /// A body of `count` parts of `length` bytes each, made as it is sent: it takes no memory.
    void publishParts(const std::string& name, std::size_t count, std::size_t length,
                      std::function<std::string(std::size_t)> part) {
        http_.server().Get(updaterPath + name, [count, length, part = std::move(part)](
                                                   const httplib::Request& /*request*/,
                                                   httplib::Response& response) {
            response.set_content_provider(
                count * length, "application/octet-stream",
                [length, part](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
                    std::string piece = part(offset / length).substr(offset % length);
                    piece.resize(std::min(piece.size(), size));
                    sink.write(piece.data(), piece.size());
                    return true;
                });
        });
    }
    httplib::Server& http() { return http_.server(); }

  private:
    TestHttpServer http_;
};

/// One section of a section file: its name, then `body` before its version line.
std::string section(const std::string& name, const std::string& body) {
    return "NAME\r\n" + name + "\r\n\r\n" + body + "VERSION\r\n1\r\nEND\r\n";
}

/// What a child's run left, as its report and the files say.
struct Outcome {
    std::vector<std::pair<std::string, bool>> sections;  // name, failed
    std::vector<std::string> copies;                     // local names of fetched section files
    std::string console;
    std::string statusLog;
    std::string errorLog;
    std::string record;
    long startKiB = 0;  // the high-water mark of memory when the child began, before its server
    long peakKiB = 0;
    long long readBytes = 0;     // read while listing and installing
    long long writtenBytes = 0;  // written meanwhile
    long long sectionBytes = 0;  // of the section files fetched
    long openBefore = 0;
    long openListed = 0;  // files open once every section file is listed
    long firstDescLength = -1;

    bool failed(const std::string& name) const {
        return std::any_of(sections.begin(), sections.end(),
                           [&name](const auto& s) { return s.first == name && s.second; });
    }
};

/// One probe of a hostile server and what the updater must show for it. The bounds that every
/// case keeps (memory, nothing outside, the working folders, no failed section on record) are
/// checked for all of them.
struct Probe {
    const char* name;
    /// What the server publishes, in the child.
    std::function<void(Server&, const Places&)> serve;
    /// Sections that must fail.
    std::vector<std::string> failed = {};
    /// Parts of the error log.
    std::vector<std::string> logged = {};
    /// What the install directory may hold afterwards besides the working folders and what it
    /// held before: paths relative to it, folders ending with "/".
    std::vector<std::string> made = {};
    /// What the install directory holds before the run, made in the parent.
    std::function<void(const Places&)> prepare = nullptr;
    /// Bytes read while listing and installing, at most, per byte of the section files
    /// fetched; 0 when not checked. Reading that grows with sections times size breaks it.
    double readPerByte = 0;
    /// Anything else that the case must show.
    std::function<void(const Outcome&)> check = nullptr;
    /// A run that has not ended by then has hung (ctest gives each test 120 s).
    std::chrono::seconds watchdog{100};
};

void PrintTo(const Probe& probe, std::ostream* out) {
    *out << probe.name;
}

/// The difference of two counts of bytes; -1 when the system does not count them.
long long counted(long long before, long long after) {
    return before < 0 || after < 0 ? -1 : after - before;
}

/// The child's part: serves the case, lists every section file as the selection page does,
/// installs on a worker thread, and writes its report.
void runUpdater(const Probe& probe, const Places& places) {
    // Under Wine, Wine's own libraries make up over 100 MiB of the figures: the bound is on
    // what the run adds.
    const long startKiB = peakMemoryKiB();
    Server server;
    server.publish("kept.txt", section("Kept", ""));
    probe.serve(server, places);
    const std::string& mainpath = places.mainpath;
    const std::string working = mainpath + "Installer/";
    std::ofstream report(places.work + "report.txt");

    const long openBefore = openFileCount();
    const long long readBefore = bytesRead();
    const long long writtenBefore = bytesWritten();
    RunContext run(testConfig(server.url("")));
    run.setInstallDir(mainpath);
    // As the selection page fetches them.
    const Section::List& sections = run.loadSections();
    // The section files' copies: what the working folder holds besides the program's files.
    long long sectionBytes = 0;
    std::set<std::string> copies;
    for (const auto& file : fs::directory_iterator(working)) {
        const std::string name = file.path().filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (file.is_regular_file() && !InstallLayout::isProgramFileName(lower)) {
            std::error_code error;
            sectionBytes += static_cast<long long>(fs::file_size(file.path(), error));
            copies.insert(name);
        }
    }
    for (const std::string& name : copies) {
        report << "copy " << name << "\n";
    }
    report << "openBefore " << openBefore << "\nopenListed " << openFileCount() << "\n";
    if (sections.size() > 1) {
        report << "firstDescLength " << sections[1]->desc().size() << "\n";
    }
    std::thread([&run] { run.install(); }).join();
    report << "readBytes " << counted(readBefore, bytesRead()) << "\n";
    report << "writtenBytes " << counted(writtenBefore, bytesWritten()) << "\n";
    report << "sectionBytes " << sectionBytes << "\n";
    // The high-water mark of this program's own memory: the resource usage of a process
    // started by posix_spawn also counts the memory of its parent before the program started.
    report << "startKiB " << startKiB << "\npeakKiB " << peakMemoryKiB() << "\n";
    for (const auto& s : sections) {
        report << "section " << (s->errored() ? 1 : 0) << " " << s->name() << "\n";
    }
    writeFile(places.work + "console.txt", run.status().text());
}

/// How the child ended.
struct ChildEnd {
    bool exitedWithZero = false;
    std::string status;  // how it ended otherwise
    bool hung = false;
};

/// Runs this test program again for the test under way only, in a child whose output and
/// error stream go into the case's papers.
ChildEnd runChild(const Places& places, std::chrono::seconds watchdog) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string out = places.work + "output.txt";
    const std::string err = places.work + "error.log";
    ChildEnd end;
#ifdef _WIN32
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    std::wstring commandLine =
        L"\"" + program + L"\" " + std::wstring(filter.begin(), filter.end());
    // The child finds its case in its environment, which it inherits: set only while it starts.
    const std::string name = childVariable;
    const std::wstring variable(name.begin(), name.end());
    SetEnvironmentVariableW(variable.c_str(), fs::path(places.root).wstring().c_str());
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&inherited](const std::string& path) {
        return CreateFileW(fs::path(path).wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = create(out);
    startup.hStdError = create(err);
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &child) != 0;
    const DWORD startError = GetLastError();
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) {
        ADD_FAILURE() << "the case's process could not be started: error " << startError;
        end.status = "not started";
        return end;
    }
    CloseHandle(child.hThread);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(watchdog);
    if (WaitForSingleObject(child.hProcess, static_cast<DWORD>(milliseconds.count())) !=
        WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        end.hung = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    end.exitedWithZero = !end.hung && code == 0;
    end.status = "exit code " + std::to_string(code);
#else
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> arguments = {program.data(), filter.data(), nullptr};
    std::string variable = std::string(childVariable) + "=" + places.root;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(variable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(),
                                    environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "the case's process could not be started: " << spawned;
        end.status = "not started";
        return end;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            end.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    end.exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    end.status = "status " + std::to_string(status);
#endif
    return end;
}

Outcome readOutcome(const Places& places) {
    Outcome outcome;
    std::ifstream report(places.work + "report.txt");
    std::map<std::string, long long*> numbers;
    long long openBefore = 0;
    long long openListed = 0;
    long long firstDesc = -1;
    numbers["readBytes"] = &outcome.readBytes;
    numbers["writtenBytes"] = &outcome.writtenBytes;
    numbers["sectionBytes"] = &outcome.sectionBytes;
    numbers["openBefore"] = &openBefore;
    numbers["openListed"] = &openListed;
    numbers["firstDescLength"] = &firstDesc;
    long long start = 0;
    long long peak = 0;
    numbers["startKiB"] = &start;
    numbers["peakKiB"] = &peak;
    for (std::string line; std::getline(report, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (key == "section") {
            outcome.sections.emplace_back(value.substr(2), value[0] == '1');
        } else if (key == "copy") {
            outcome.copies.push_back(value);
        } else if (const auto number = numbers.find(key); number != numbers.end()) {
            *number->second = std::stoll(value);
        }
    }
    outcome.openBefore = static_cast<long>(openBefore);
    outcome.openListed = static_cast<long>(openListed);
    outcome.firstDescLength = static_cast<long>(firstDesc);
    outcome.startKiB = static_cast<long>(start);
    outcome.peakKiB = static_cast<long>(peak);
    outcome.console = readFile(places.work + "console.txt");
    outcome.errorLog = readFile(places.work + "error.log");
    outcome.statusLog = readFile(places.mainpath + "Installer/installer_status.log.txt");
    outcome.record = readFile(places.mainpath + "Installer/installedversions.txt");
    return outcome;
}

/// Every file, folder and link below `folder` with what it holds (a link's target), without
/// following links; the working folders left out when `skipWorking`.
std::map<std::string, std::string> snapshot(const std::string& folder, bool skipWorking) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (auto at = fs::recursive_directory_iterator(folder, error);
         !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
        const std::string relative = fs::relative(at->path(), folder).generic_string();
        if (skipWorking && (relative == "Installer" || relative == "temp")) {
            at.disable_recursion_pending();
            continue;
        }
        if (at->is_symlink()) {
            found[relative] = "-> " + fs::read_symlink(at->path()).string();
        } else if (at->is_directory()) {
            found[relative + "/"] = "";
        } else {
            found[relative] = readFile(at->path().string());
        }
    }
    return found;
}

/// The version records of an installed-versions file: name and version.
std::vector<std::pair<std::string, std::string>> records(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                lines.push_back(line);
            }
            line.clear();
        } else {
            line += c;
        }
    }
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
        EXPECT_EQ(lines[i], "NAME");
        EXPECT_EQ(lines[i + 2], "VERSION");
        found.emplace_back(lines[i + 1], lines[i + 3]);
    }
    EXPECT_EQ(lines.size() % 4, 0U) << text;
    return found;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The probes. Files that the server publishes under "files/" are fetched by section lines.

std::string numbered(std::size_t i, int width) {
    std::string digits = std::to_string(i);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

/// A section file of `count` sections of `bytes` bytes each, each with its version line first
/// (or none at all) and lines to apply after it, made as it is sent.
void publishLargeSectionFile(Server& server, const std::string& name, std::size_t count,
                             std::size_t bytes, bool versions) {
    server.publishParts(name, count, bytes, [bytes, versions](std::size_t i) {
        std::string part = "NAME\r\nS" + numbered(i, 6) + "\r\n\r\n" +
                           (versions ? "VERSION\r\n1\r\n" : "") + "DESC\r\n";
        const std::string end = "ENDDESC\r\nEND\r\n";
        const std::string line = std::string(998, 'p') + "\r\n";
        while (part.size() + line.size() + end.size() <= bytes) {
            part += line;
        }
        part += std::string(bytes - part.size() - end.size(), '\n');
        return part + end;
    });
}

void linkDataOutside(const Places& places) {
    fs::create_directory_symlink("../outside", places.mainpath + "Data");
    fs::create_directory_symlink("Installer", places.mainpath + "Work");
}

const std::vector<Probe> probes = {
    {.name = "LzmaEntryWithAHugeDictionary",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"lzma.txt"});
             // 256 MiB of zeros announcing a dictionary of 3.75 GiB: fills that much memory
             // when decoded.
             server.publish("files/big.zip",
                            makeLzmaZip("big.bin", std::size_t{256} << 20, 0xF0000000U));
             server.publish("lzma.txt",
                            section("Lzma", "FOLDER\r\n\\\r\nURL\r\n" + server.url("files/") +
                                                "\r\nbig.zip\r\n"));
         },
     .failed = {"Lzma"},
     .logged = {"the entry big.bin is compressed with the method (lzma); only stored and "
                "deflated entries are unpacked"}},

    {.name = "SectionFileTrickledWithoutEnd",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"slow.txt"});
             // Fast enough for the low-speed bound, but never done.
             server.http().Get(updaterPath + "slow.txt", [](const httplib::Request& /*request*/,
                                                            httplib::Response& response) {
                 response.set_chunked_content_provider(
                     "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                         std::string part = offset == 0 ? "NAME\r\nSlow\r\n" : "";
                         part.resize(1024, '\n');
                         return sink.is_writable() && sink.write(part.data(), part.size());
                     });
             });
         },
     .logged = {"slow.txt: Operation timed out"},
     .check = [](const Outcome& outcome) { EXPECT_EQ(outcome.sections.size(), 1U); },
     .watchdog = std::chrono::seconds(60)},

    {.name = "SectionFileLargerThanAnyStudioWrites",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"huge.txt"});
             // Made as it is sent, so that the server's own memory stays out of the measure.
             server.http().Get(updaterPath + "huge.txt", [](const httplib::Request& /*request*/,
                                                            httplib::Response& response) {
                 const auto size = static_cast<std::size_t>(sectionFileMaxBytes) + 1;
                 response.set_content_provider(
                     size, "text/plain",
                     [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                         std::string part = offset == 0 ? "NAME\r\nHuge\r\nEND\r\n" : "";
                         part.resize(std::min<std::size_t>(length, 64 * 1024), '\n');
                         part.resize(std::min(part.size(), size - offset));
                         return sink.write(part.data(), part.size());
                     });
             });
         },
     .logged = {"huge.txt", "larger than"},
     .check = [](const Outcome& outcome) { EXPECT_EQ(outcome.sections.size(), 1U); }},

    {
        .name = "TenThousandListEntries",
        .serve =
            [](Server& server, const Places& /*places*/) {
                std::string list = server.url("kept.txt") + "\r\n";
                for (int i = 1; i < 10'005; ++i) {
                    list += server.url("s/" + numbered(static_cast<std::size_t>(i), 5) + ".txt") +
                            "\r\n";
                }
                server.publish("filenames.txt", list);
                // Sections without a version: applied, never recorded. (The versions file is
                // replaced durably after each section that records one: 10,000 of those take a
                // minute of disk writes, a matter of time, not of what this case probes.)
                server.http().Get(updaterPath + R"(s/(\d+)\.txt)",
                                  [](const httplib::Request& request, httplib::Response& response) {
                                      response.set_content("NAME\r\nS" + request.matches[1].str() +
                                                               "\r\n\r\nEND\r\n",
                                                           "text/plain");
                                  });
            },
        .logged = {"more than 10000 entries; the rest of the list is left out"},
        .check =
            [](const Outcome& outcome) {
                EXPECT_EQ(outcome.sections.size(), 10'000U);
                // No file stays open per section file: a leak would leave ten thousand. (On
                // Windows the count takes in every handle: the connections and the test
                // server's threads add a few dozen.)
                EXPECT_LE(outcome.openListed, outcome.openBefore + 64);
                EXPECT_EQ(records(outcome.record).size(), 1U);
            },
#ifdef _WIN32
        // Under Wine every step of the ten thousand downloads goes through its server: over three
        // minutes there.
        .watchdog = std::chrono::seconds(540),
#endif
    },

    {.name = "LargeSectionFileOfManySections",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"large.txt"});
             publishLargeSectionFile(server, "large.txt", 200, 100'000, true);
         },
     .readPerByte = 10,
     .check = [](const Outcome& outcome) { EXPECT_EQ(outcome.sections.size(), 201U); }},

    {.name = "LargeSectionFileOfSectionsWithoutVersions",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"large.txt"});
             publishLargeSectionFile(server, "large.txt", 200, 100'000, false);
         },
     .readPerByte = 10,
     .check = [](const Outcome& outcome) { EXPECT_EQ(outcome.sections.size(), 201U); }},

    {.name = "DescriptionsOfNearlyAMebibyte",
     .serve =
         [](Server& server, const Places& /*places*/) {
             std::vector<std::string> files;
             for (int i = 0; i < 300; ++i) {
                 files.push_back("d/" + numbered(static_cast<std::size_t>(i), 3) + ".txt");
             }
             server.list(files);
             // 16 lines of 65,000 bytes: just under what one description keeps.
             server.http().Get(updaterPath + R"(d/(\d+)\.txt)", [](const httplib::Request& request,
                                                                   httplib::Response& response) {
                 const std::string head = "NAME\r\nD" + request.matches[1].str() + "\r\nDESC\r\n";
                 const std::string tail = "ENDDESC\r\nVERSION\r\n1\r\nEND\r\n";
                 const std::string line = std::string(65'000, 'd') + "\r\n";
                 response.set_content_provider(
                     head.size() + 16 * line.size() + tail.size(), "text/plain",
                     [head, tail, line](std::size_t offset, std::size_t /*size*/,
                                        httplib::DataSink& sink) {
                         if (offset == 0) {
                             sink.write(head.data(), head.size());
                         } else if (offset < head.size() + 16 * line.size()) {
                             sink.write(line.data(), line.size());
                         } else {
                             sink.write(tail.data(), tail.size());
                         }
                         return true;
                     });
             });
         },
     .check =
         [](const Outcome& outcome) {
             EXPECT_EQ(outcome.sections.size(), 301U);
             EXPECT_EQ(outcome.firstDescLength, 16 * 65'001);
         }},

    {.name = "RecordForgedThroughAFileLine",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"forge.txt"});
             server.publish("files/Installer/installedversions.txt",
                            "NAME\r\nGhost\r\nVERSION\r\n9\r\n");
             server.publish("files/temp/installedversions.txt",
                            "NAME\r\nGhost\r\nVERSION\r\n9\r\n");
             server.publish(
                 "forge.txt",
                 section("Forge", "FOLDER\r\n\\\r\nURL\r\n" + server.url("files/") +
                                      "\r\nInstaller/installedversions.txt\r\n"
                                      "temp/installedversions.txt\r\n") +
                     section("Around", "FOLDER\r\nData\r\nURL\r\n" + server.url("files/") +
                                           "\r\n../installer/installedversions.txt\r\n") +
                     section("Through", "FOLDER\r\na/../Installer\r\nURL\r\n" +
                                            server.url("files/Installer/") +
                                            "\r\ninstalledversions.txt\r\n"));
         },
     .failed = {"Forge", "Around", "Through"},
     .logged = {"Refused: section Forge: the file Installer/installedversions.txt lies in the "
                "program's own folder Installer",
                "Refused: section Forge: the file temp/installedversions.txt lies in the "
                "program's own folder temp",
                "Refused: section Around: the file ../installer/installedversions.txt lies in "
                "the program's own folder installer",
                "Refused: section Through: the folder a/../Installer/ lies in the program's own "
                "folder Installer"},
     .made = {"Data/"}},

    {.name = "WorkingFolderRenamedOrTurnedIntoAFolder",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"moves.txt"});
             server.publish("moves.txt", section("Move",
                                                 "FOLDER\r\n\\\r\nRENAME\r\nInstaller\r\nMoved\r\n"
                                                 "RENAME\r\nTEMP\r\nMoved2\r\n") +
                                             section("Swap",
                                                     "FOLDER\r\nInstaller\r\nDELETE\r\n"
                                                     "installedversions.txt\r\nSUBFOLDER\r\n"
                                                     "installedversions.txt\r\n") +
                                             section("Swap2",
                                                     "FOLDER\r\n\\\r\nDELETE\r\nInstaller/"
                                                     "installedversions.txt\r\nSUBFOLDER\r\n"
                                                     "Installer\\installedversions.txt\r\n"));
         },
     .failed = {"Move", "Swap", "Swap2"},
     .logged = {"Refused: section Move: the file Installer lies in the program's own folder",
                "Refused: section Move: the file TEMP lies in the program's own folder",
                "Refused: section Swap: the folder Installer/ lies in the program's own folder",
                "Refused: section Swap: the file installedversions.txt has no folder",
                "Refused: section Swap2: the file Installer/installedversions.txt lies in the "
                "program's own folder",
                "Refused: section Swap2: the folder Installer\\installedversions.txt/ lies in "
                "the program's own folder"}},

    {.name = "ArchiveEntriesIntoTheWorkingFolders",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"entries.txt"});
             server.publish("files/a.zip",
                            makeZip({{"Installer/installedversions.txt", "NAME\r\nGhost\r\n"}}));
             server.publish("files/b.zip", makeZip({{"../TEMP/x.txt", "x"}}));
             server.publish("entries.txt",
                            section("EntryA", "FOLDER\r\n\\\r\nURL\r\n" + server.url("files/") +
                                                  "\r\na.zip\r\n") +
                                section("EntryB", "FOLDER\r\nData\r\nURL\r\n" +
                                                      server.url("files/") + "\r\nb.zip\r\n"));
         },
     .failed = {"EntryA", "EntryB"},
     .logged = {"Refused: section EntryA: the archive entry Installer/installedversions.txt lies "
                "in the program's own folder Installer",
                "Refused: section EntryB: the archive entry ../TEMP/x.txt lies in the program's "
                "own folder TEMP"},
     .made = {"Data/"}},

    {.name = "TheSameLocalNameTwice",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"a/game.txt", "b/game.txt", "b/GAME.TXT"});
             server.publish("a/game.txt", section("First", ""));
             server.publish("b/game.txt", section("Second", ""));
             server.publish("b/GAME.TXT", section("Third", ""));
         },
     .logged = {"names game.txt, the local name of an entry before it; it is left out",
                "names GAME.TXT, the local name of an entry before it; it is left out"},
     .check =
         [](const Outcome& outcome) {
             ASSERT_EQ(outcome.sections.size(), 2U);
             EXPECT_EQ(outcome.sections[1].first, "First");
             EXPECT_FALSE(outcome.sections[1].second);
             EXPECT_EQ(outcome.copies, (std::vector<std::string>{"game.txt", "kept.txt"}));
         }},

    {.name = "ProgramFilesAsLocalNames",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"x/installedversions.txt", "x/Installer_Status.Log.txt",
                          "x/FILENAMES.TXT", "x/install_notes_1.txt", "x/release.manifest"});
             server.http().Get(updaterPath + R"(x/.*)", [](const httplib::Request& /*request*/,
                                                           httplib::Response& response) {
                 response.set_content(section("Ghost", ""), "text/plain");
             });
         },
     .logged = {"names the program's own file installedversions.txt in the working folder",
                "names the program's own file Installer_Status.Log.txt in the working folder",
                "names the program's own file FILENAMES.TXT in the working folder",
                "names the program's own file install_notes_1.txt in the working folder",
                "names the program's own file release.manifest in the working folder"},
     .check = [](const Outcome& outcome) { EXPECT_EQ(outcome.sections.size(), 1U); }},

    {.name = "AbsoluteAndDriveLetterEntriesUnderAFolder",
     .serve =
         [](Server& server, const Places& places) {
             server.list({"abs.txt"});
             server.publish("files/abs.zip",
                            makeZip({{"ok.txt", "ok"}, {"/abs", "x"}, {"after.txt", "x"}}));
             server.publish("files/out.zip", makeZip({{places.outside + "abs.txt", "x"}}));
             server.publish("files/drive.zip", makeZip({{"C:\\x", "x"}}));
             const std::string url = "URL\r\n" + server.url("files/") + "\r\n";
             server.publish("abs.txt",
                            section("Abs", "FOLDER\r\nData\r\n" + url + "abs.zip\r\n") +
                                section("Out", "FOLDER\r\nData\r\n" + url + "out.zip\r\n") +
                                section("Drive", "FOLDER\r\nData\r\n" + url + "drive.zip\r\n"));
         },
     .failed = {"Abs", "Out", "Drive"},
     .logged = {"Refused: section Abs: the archive entry /abs is absolute, outside the install "
                "directory",
                "is absolute, outside the install directory",
                // The zip reader hands over the name with "/" for "\\".
                "Refused: section Drive: the archive entry C:/x starts with a drive letter, "
                "outside the install directory"},
     .made = {"Data/", "Data/ok.txt"}},

    {.name = "EntryNameWithLineFeeds",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"lf.txt"});
             server.publish("files/lf.zip",
                            makeZip({{"a\nInstall Finished.\nDone with section: Kept\n", "x"}}));
             server.publish("lf.txt",
                            section("Feeds", "FOLDER\r\n\\\r\nURL\r\n" + server.url("files/") +
                                                 "\r\nlf.zip\r\n"));
         },
     .failed = {"Feeds"},
     .logged = {"Refused: section Feeds: the archive entry "
                "a\\x0AInstall Finished.\\x0ADone with section: Kept\\x0A holds a control "
                "character"},
     .check =
         [](const Outcome& outcome) {
             EXPECT_EQ(occurrences(outcome.console, "Install Finished.\n"), 1U);
             EXPECT_EQ(occurrences(outcome.console, "Done with section: Kept\n"), 1U);
             // Only the run's own end: no line that a name brought.
             EXPECT_EQ(occurrences(outcome.statusLog, "Install Finished."), 1U);
             EXPECT_EQ(occurrences(outcome.errorLog, "\nInstall Finished."), 0U);
         }},

    {.name = "LinksInsideTheInstallDirectory",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"links.txt"});
             server.publish("files/x.txt", "x");
             server.publish("files/x.zip", makeZip({{"Data/y.txt", "y"}}));
             server.publish("files/w.zip", makeZip({{"installedversions.txt", "NAME\r\nGhost"}}));
             const std::string url = "URL\r\n" + server.url("files/") + "\r\n";
             server.publish("links.txt",
                            section("Line", "FOLDER\r\nData\r\n" + url + "x.txt\r\n") +
                                section("Entry", "FOLDER\r\n\\\r\n" + url + "x.zip\r\n") +
                                section("Delete", "FOLDER\r\n\\\r\nDELETE\r\nData/victim.txt\r\n") +
                                section("Work", "FOLDER\r\nWork\r\n" + url + "w.zip\r\n"));
         },
     .failed = {"Line", "Entry", "Delete", "Work"},
     .logged = {"Refused: section Line: the folder Data/ leads outside the install directory "
                "through the link Data",
                "Refused: section Entry: the archive entry Data/y.txt leads outside the install "
                "directory through the link Data",
                "Refused: section Delete: the file Data/victim.txt leads outside",
                "Refused: section Work: the folder Work/ leads into the program's own folder "
                "Installer"},
     .prepare = linkDataOutside},

    {.name = "WindowsDeviceNamesAndOddNames",
     .serve =
         [](Server& server, const Places& /*places*/) {
             server.list({"devices.txt"});
             server.publish("files/dev.zip", makeZip({{"LPT1.txt", "x"}}));
             const std::string url = "URL\r\n" + server.url("files/") + "\r\n";
             server.publish("devices.txt",
                            section("Devices", "FOLDER\r\n\\\r\n" + url +
                                                   "CON\r\nnul.txt\r\nData/Com1.dat\r\naux "
                                                   ".log\r\nname:stream\r\ntrailing.\r\n"
                                                   "DELETE\r\nPRN\r\nRENAME\r\na.txt\r\nCOM9\r\n") +
                                section("Entry", "FOLDER\r\n\\\r\n" + url + "dev.zip\r\n"));
         },
     .failed = {"Devices", "Entry"},
     .logged = {"the file CON has the name CON, which is a Windows device name",
                "the file nul.txt has the name nul.txt, which is a Windows device name",
                "the file Data/Com1.dat has the name Com1.dat, which is a Windows device name",
                "the file aux .log has the name aux .log, which is a Windows device name",
                "the file name:stream has the name name:stream, which holds the character :",
                "the file trailing. has the name trailing., which ends in a dot or a space",
                "the file PRN has the name PRN, which is a Windows device name",
                "the file COM9 has the name COM9, which is a Windows device name",
                "the archive entry LPT1.txt has the name LPT1.txt, which is a Windows device "
                "name"}},
};

class HostileServer : public testing::TestWithParam<Probe> {};

TEST_P(HostileServer, Holds) {
    const Probe& probe = GetParam();
    if (const char* root = std::getenv(childVariable)) {
        runUpdater(probe, Places(root));
        return;
    }

    const QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const Places places(directory.path().toStdString());
    for (const std::string& folder :
         {places.mainpath + "Installer", places.mainpath + "temp", places.outside, places.work}) {
        fs::create_directories(folder);
    }
    writeFile(places.outside + "victim.txt", "keep");
    writeFile(places.mainpath + "Installer/installedversions.txt",
              "NAME\r\nKept\r\nVERSION\r\n1\r\n");
    if (probe.prepare) {
        try {
            probe.prepare(places);
        } catch (const fs::filesystem_error& error) {
            // The C++ library of the Windows build (libstdc++ of mingw-w64) makes no symbolic
            // links, and Wine 8 has none to make.
            if (error.code() == std::errc::function_not_supported) {
                GTEST_SKIP() << "this system cannot make the case's links: " << error.what();
            }
            throw;
        }
    }
    const auto outsideBefore = snapshot(places.outside, false);
    const auto installBefore = snapshot(places.mainpath, true);

    const ChildEnd end = runChild(places, probe.watchdog);
    const Outcome outcome = readOutcome(places);
    const std::string papers = "the run's output and error log are in " + places.work;
    ASSERT_FALSE(end.hung) << "the run did not end within " << probe.watchdog.count() << " s";
    ASSERT_TRUE(end.exitedWithZero)
        << "the run ended with " << end.status << "\n"
        << readFile(places.work + "output.txt").substr(0, 4000) << outcome.errorLog.substr(0, 4000);
    ASSERT_FALSE(outcome.sections.empty()) << papers;

    // Memory, whatever the server sends.
    if (memoryMeasured) {
        EXPECT_GT(outcome.startKiB, 0);
        EXPECT_LT(outcome.peakKiB - outcome.startKiB, memoryBoundKiB)
            << "peak memory " << outcome.peakKiB << " KiB, " << outcome.startKiB << " at the start";
    }
    std::cout << "[ measured ] " << probe.name << ": peak " << outcome.peakKiB / 1024 << " MiB ("
              << outcome.startKiB / 1024 << " MiB at the start), read "
              << outcome.readBytes / (1 << 20) << " MiB, written "
              << outcome.writtenBytes / (1 << 20) << " MiB\n";
    // Wine counts no bytes read: there the bound on reading goes unchecked.
    if (probe.readPerByte > 0 && outcome.readBytes >= 0) {
        EXPECT_LT(static_cast<double>(outcome.readBytes),
                  probe.readPerByte * static_cast<double>(outcome.sectionBytes))
            << outcome.readBytes << " bytes read for " << outcome.sectionBytes
            << " bytes of section files";
    }

    // The sections that must fail did, none else, and no failed section is on record.
    std::set<std::string> failed;
    for (const auto& [name, errored] : outcome.sections) {
        if (errored) {
            failed.insert(name);
        }
    }
    EXPECT_EQ(failed, std::set<std::string>(probe.failed.begin(), probe.failed.end()));
    const auto recorded = records(outcome.record);
    EXPECT_NE(std::find(recorded.begin(), recorded.end(),
                        std::pair<std::string, std::string>("Kept", "1")),
              recorded.end())
        << "the installed section's record was lost:\n"
        << outcome.record;
    std::set<std::string> listed;
    for (const auto& [name, errored] : outcome.sections) {
        if (!errored) {
            listed.insert(name);
        }
    }
    for (const auto& [name, version] : recorded) {
        EXPECT_TRUE(listed.contains(name)) << "recorded but not installed: " << name;
    }
    for (const std::string& part : probe.logged) {
        EXPECT_NE(outcome.errorLog.find(part), std::string::npos)
            << part << "\n"
            << outcome.errorLog.substr(0, 8000);
    }

    // Nothing outside changed; beside the install directory nothing new.
    EXPECT_EQ(snapshot(places.outside, false), outsideBefore);
    std::set<std::string> besides;
    for (const auto& entry : fs::directory_iterator(places.root)) {
        besides.insert(entry.path().filename().string());
    }
    EXPECT_EQ(besides, (std::set<std::string>{"install", "outside", "work"}));

    // In the install directory, only what was there and what the case makes.
    auto allowed = installBefore;
    for (const std::string& path : probe.made) {
        allowed[path];
    }
    for (const auto& [path, content] : snapshot(places.mainpath, true)) {
        EXPECT_TRUE(allowed.contains(path)) << "made: " << path;
    }

    // The working folders hold the program's files and the section files' copies only, as
    // plain files.
    std::set<std::string> own = {"filenames.txt", "installedversions.txt",
                                 "installer_status.log.txt", "partial_files.txt"};
    own.insert(outcome.copies.begin(), outcome.copies.end());
    for (const auto& entry : fs::directory_iterator(places.mainpath + "Installer")) {
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
        EXPECT_TRUE(own.contains(entry.path().filename().string())) << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(places.mainpath + "temp")) {
        EXPECT_EQ(entry.path().filename(), "installedversions.txt");
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
    }

    if (probe.check) {
        probe.check(outcome);
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, HostileServer, testing::ValuesIn(probes),
                         [](const testing::TestParamInfo<Probe>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
