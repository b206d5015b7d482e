// Installations of an update ended by a kill (SIGKILL; TerminateProcess on Windows) at moments
// drawn from a seeded random source, over the whole run, commits included. After every kill,
// the next start (a listing of the sections) must leave every section entirely old or entirely
// new, with a record that names only sections whose files are all in place; a complete run
// afterwards must end exactly as a clean installation does.
//
// CRASH_POINTS sets the number of kills (50 by default), CRASH_SEED the seed (by default one
// drawn anew and printed, so that a failing run can be repeated).

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/InstallLayout.h"
#include "support/EngineRun.h"
#include "support/ReplacingFile.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

using namespace std::chrono_literals;

// Paths relative to the install directory, and what each holds; no entry: the file is missing.
using Files = std::map<std::string, std::string>;

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 97) % 256);
    }
    return bytes;
}

/// One section of the update: the files it owns in the old and in the new version.
struct SectionFiles {
    std::string name;
    Files before;
    Files after;
};

/// The update: an installed old version, and the new one that the server offers.
struct Update {
    std::vector<SectionFiles> sections;
    std::string sectionFile;
};

Update makeUpdate(const std::string& base) {
    Update update;
    update.sections = {
        {"Plain",
         {{"data/a.txt", "a1"}, {"data/big.bin", pattern(300'000, 1)}, {"data/c.txt", "c1"}},
         {{"data/a.txt", "a two"}, {"data/big.bin", pattern(600'000, 2)}, {"data/c.txt", "c two"}}},
        {"Archive",
         {{"maps/arena.map", "arena one"}, {"maps/deep/desert.map", "desert one"}},
         {{"maps/arena.map", pattern(70'000, 3)}, {"maps/deep/desert.map", "desert two!"}}},
        {"Patch",
         {{"settings.ini", "settings one"}, {"changes_1.txt", "what one changed"}},
         {{"settings.ini", "settings two, longer"},
          {"settings_1.ini", "settings one"},
          {"changes_2.txt", "what two changes"}}},
        {"Nested", {{"tools/bin/tool.exe", "tool one"}}, {{"tools/bin/tool.exe", "tool two!"}}},
        {"Sub", {{"tools/sub.txt", "sub one"}}, {{"tools/sub.txt", "sub two!"}}},
    };
    const std::string files = base + "files/";
    update.sectionFile =
        "NAME\nPlain\nFOLDER\ndata\nURL\n" + files +
        "plain/\na.txt\nbig.bin\nc.txt\nVERSION\n2\nEND\n" + "NAME\nArchive\nFOLDER\nmaps\nURL\n" +
        files + "archive/\nmaps.zip\nVERSION\n2\nEND\n" + "NAME\nPatch\nFOLDER\n\\\nURL\n" + files +
        "patch/\nDELETE\nchanges_1.txt\nRENAME\nsettings.ini\nsettings_1.ini\nsettings.ini\n"
        "changes_2.txt\nVERSION\n2\nEND\n"
        // The version line comes before the lines it records, and a sub-section follows.
        "NAME\nNested\nVERSION\n2\nFOLDER\ntools\nSUBFOLDER\nbin\nURL\n" +
        files + "nested/\ntool.exe\nNAME\nSub\nFOLDER\ntools\nURL\n" + files +
        "nested/\nsub.txt\nVERSION\n2\nEND\nEND\n";
    return update;
}

/// The update server: the headless updater's files and the new version's, the large file
/// trickling out so that kills land in its transfer too.
class UpdateServer {
  public:
    UpdateServer() {
        update_ = makeUpdate(base());
        const std::string root = "/qzr/downloads_public/updater/";
        server_.serve(root + "version.txt", std::string(UPDATER_VERSION_STRING) + "\r\n");
        server_.serve(root + "filenames.txt", base() + "sections/game.txt\r\n");
        server_.serve(root + "sections/game.txt", crlf(update_.sectionFile));
        server_.serve(root + "endnote.txt", "Have fun\r\n");
        const Files& plain = update_.sections[0].after;
        server_.serve(root + "files/plain/a.txt", plain.at("data/a.txt"));
        server_.serve(root + "files/plain/c.txt", plain.at("data/c.txt"));
        serveSlowly(root + "files/plain/big.bin", plain.at("data/big.bin"));
        const Files& maps = update_.sections[1].after;
        server_.serve(root + "files/archive/maps.zip",
                      makeZip({{"arena.map", maps.at("maps/arena.map")},
                               {"deep/", "", true},
                               {"deep/desert.map", maps.at("maps/deep/desert.map")}}));
        const Files& patch = update_.sections[2].after;
        server_.serve(root + "files/patch/settings.ini", patch.at("settings.ini"));
        server_.serve(root + "files/patch/changes_2.txt", patch.at("changes_2.txt"));
        server_.serve(root + "files/nested/tool.exe",
                      update_.sections[3].after.at("tools/bin/tool.exe"));
        server_.serve(root + "files/nested/sub.txt", update_.sections[4].after.at("tools/sub.txt"));
    }

    std::string host() const { return server_.host(); }
    std::string base() const {
        return "http://" + server_.host() + "/qzr/downloads_public/updater/";
    }
    const Update& update() const { return update_; }

  private:
    void serveSlowly(const std::string& path, std::string body) {
        auto shared = std::make_shared<const std::string>(std::move(body));
        server_.server().Get(
            path, [shared](const httplib::Request& /*request*/, httplib::Response& response) {
                response.set_header("ETag", "\"2\"");
                response.set_content_provider(
                    shared->size(), "application/octet-stream",
                    [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(5ms);
                        sink.write(shared->data() + offset, std::min<std::size_t>(length, 20'000));
                        return true;
                    });
            });
    }

    TestHttpServer server_;
    Update update_;
};

/// What the install directory holds: the files outside the program's own folders.
Files gameFiles(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string relative = std::filesystem::relative(entry.path(), dir).generic_string();
        if (!relative.starts_with("Installer/") && !relative.starts_with("temp/")) {
            files[relative] = readFile(entry.path().string());
        }
    }
    return files;
}

/// The program's temporary files anywhere in the install directory, and a commit journal.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (ReplacingFile::isPartialName(name) || name == InstallLayout::commitJournalName) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

/// The lines of a file as the program reads them, whatever ends them. Records that a run carries
/// over from an earlier one end each line with CR LF, those it writes only the last.
std::vector<std::string> linesOf(const std::string& file) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : readFile(file)) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) {
                lines.push_back(line);
            }
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

/// The versions that the installed-versions file records: the first record of a name counts.
std::map<std::string, std::string> records(const std::string& file) {
    const std::vector<std::string> lines = linesOf(file);
    std::map<std::string, std::string> found;
    for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
        if (lines[i] == "NAME" && lines[i + 2] == "VERSION") {
            found.emplace(lines[i + 1], lines[i + 3]);
            i += 3;
        }
    }
    return found;
}

/// Runs of the test build of the headless updater against the server.
class Updater {
  public:
    Updater(std::string host, std::string dir) : host_(std::move(host)), dir_(std::move(dir)) {}

    /// Starts a run, pausing after each step of a commit for `pause`.
    void start(const QStringList& extra, std::chrono::milliseconds pause) {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("UPDATER_TEST_HOST"), QString::fromStdString(host_));
        environment.insert(QStringLiteral("UPDATER_TEST_KEY"), QString());
        environment.insert(QStringLiteral("VSTH_TEST_COMMIT_PAUSE_MS"),
                           QString::number(pause.count()));
        process_->setProcessEnvironment(environment);
        process_->setStandardOutputFile(QProcess::nullDevice());
        // Under Wine a start right after a kill fails now and then, before the program runs.
        for (int attempt = 0; attempt < 3; ++attempt) {
            process_->start(
                QStringLiteral(VSTH_UPDATE_PATH),
                QStringList{QStringLiteral("--dir"), QString::fromStdString(dir_)} + extra);
            if (process_->waitForStarted()) {
                return;
            }
            std::this_thread::sleep_for(200ms);
        }
        FAIL() << "the updater did not start: " << process_->errorString().toStdString();
    }
    /// Ends the run at once, as the system ends a killed process.
    void kill() {
        process_->kill();
        process_->waitForFinished(60'000);
    }
    /// Waits for the run's end: its exit code, -1 when it did not end by itself.
    int wait() {
        const bool ended = process_->waitForFinished(120'000);
        errors_ = process_->readAllStandardError().toStdString();
        return ended && process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    }
    /// A whole run; its exit code.
    int run(const QStringList& extra = {}, std::chrono::milliseconds pause = 0ms) {
        start(extra, pause);
        return wait();
    }
    const std::string& errors() const { return errors_; }

  private:
    std::string host_;
    std::string dir_;
    std::unique_ptr<QProcess> process_;
    std::string errors_;
};

class CrashTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static std::array<char, 10> name{"CrashTest"};
        static std::array<char*, 2> argv{name.data(), nullptr};
        if (QCoreApplication::instance() == nullptr) {
            static QCoreApplication application(argc, argv.data());
        }
    }

    /// The old version, installed and on record.
    void installOldVersion() const {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::create_directories(dir_ + "Installer");
        std::string record;
        for (const SectionFiles& section : server_.update().sections) {
            for (const auto& [path, content] : section.before) {
                std::filesystem::create_directories(
                    std::filesystem::path(dir_ + path).parent_path());
                writeFile(dir_ + path, content);
            }
            record += "NAME\nSection\nVERSION\n1\n";
            record.replace(record.rfind("Section"), 7, section.name);
        }
        writeFile(dir_ + "Installer/installedversions.txt", crlf(record));
    }

    /// What is wrong with the install directory after a start: a section neither old nor new,
    /// or a record of a version whose files are not all in place. Empty when nothing is.
    std::vector<std::string> inconsistencies() const {
        std::vector<std::string> found;
        const Files files = gameFiles(dir_);
        const std::map<std::string, std::string> recorded =
            records(dir_ + "Installer/installedversions.txt");
        for (const SectionFiles& section : server_.update().sections) {
            Files held;
            for (const Files* version : {&section.before, &section.after}) {
                for (const auto& [path, content] : *version) {
                    if (const auto there = files.find(path); there != files.end()) {
                        held[path] = there->second;
                    }
                }
            }
            const bool old = held == section.before;
            const bool current = held == section.after;
            if (!old && !current) {
                found.push_back(section.name + " is neither old nor new");
            }
            if (const auto record = recorded.find(section.name); record != recorded.end()) {
                if ((record->second == "1" && !old) || (record->second == "2" && !current)) {
                    found.push_back(section.name + " is on record at " + record->second +
                                    " without its files");
                }
            }
        }
        return found;
    }

    UpdateServer server_;
    EngineRun folder_;
    const std::string dir_ = folder_.root() + "Game/";
    Updater updater_{server_.host(), dir_};
};

std::uint32_t seedOf(const char* given) {
    if (given != nullptr) {
        return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    }
    return std::random_device{}();
}

/// Keeps the test's own standard streams from the updaters it starts. Under Wine a killed
/// console program's console host lives on with every handle the program inherited, and ctest
/// waits for the end of the test's output until its time-out.
void keepOwnStreamsFromChildren() {
#ifdef _WIN32
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
    }
#endif
}

TEST_F(CrashTest, EverySectionIsOldOrNewWhereverARunIsKilled) {
    keepOwnStreamsFromChildren();
    // A clean installation: what every run must end with, and how long a run takes.
    installOldVersion();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(updater_.run({}, 20ms), 0) << updater_.errors();
    const auto length = std::chrono::steady_clock::now() - began;
    const Files clean = gameFiles(dir_);
    const std::vector<std::string> cleanRecord = linesOf(dir_ + "Installer/installedversions.txt");
    Files expected;
    for (const SectionFiles& section : server_.update().sections) {
        expected.insert(section.after.begin(), section.after.end());
    }
    ASSERT_EQ(clean, expected);

    const char* points = std::getenv("CRASH_POINTS");
    const int count = points != nullptr ? std::atoi(points) : 50;
    const std::uint32_t seed = seedOf(std::getenv("CRASH_SEED"));
    std::cout << "[ crash    ] seed " << seed << ", " << count << " kill points over runs of "
              << std::chrono::duration_cast<std::chrono::milliseconds>(length).count() << " ms\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(length).count());
    int inCommits = 0;
    int inconsistent = 0;
    for (int point = 0; point < count; ++point) {
        const std::chrono::microseconds at(moment(random));
        SCOPED_TRACE(testing::Message()
                     << "kill point " << point << ", after " << at.count() << " us, seed " << seed);
        installOldVersion();
        ASSERT_NO_FATAL_FAILURE(updater_.start({}, 20ms));
        std::this_thread::sleep_for(at);
        updater_.kill();
        if (std::filesystem::exists(dir_ + "Installer/" +
                                    std::string(InstallLayout::commitJournalName))) {
            ++inCommits;
        }

        // The next start finishes what a commit left; a listing changes nothing else.
        ASSERT_EQ(updater_.run({QStringLiteral("--list")}), 0) << updater_.errors();
        const std::vector<std::string> wrong = inconsistencies();
        inconsistent += wrong.empty() ? 0 : 1;
        EXPECT_EQ(wrong, std::vector<std::string>{});

        ASSERT_EQ(updater_.run(), 0) << updater_.errors();
        EXPECT_EQ(gameFiles(dir_), clean);
        EXPECT_EQ(linesOf(dir_ + "Installer/installedversions.txt"), cleanRecord);
        EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    }
    std::cout << "[ crash    ] " << count << " kill points, " << inCommits
              << " inside a commit; inconsistencies: " << inconsistent << "\n";
}

}  // namespace
