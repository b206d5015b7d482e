/*
 * Drives a RunContext through an EngineRun against a local TestHttpServer and checks what a run
 * reports, logs and writes. The fixture publishes updater files under one path on its own server;
 * most tests then call prepare, loadSections and install (the last on a worker thread) and, where
 * notes matter, saveNotes. Events are gathered through a RunObserver set on the run, while console
 * text, the status log and the error logs are read back afterwards. Further tests cover a spoiled
 * install folder, a stop during a download, concurrent section fetches and a failing first host
 * backed by a mirror.
 */
#include "engine/RunContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/CapturedOutput.h"
#include "support/EngineRun.h"
#include "support/PathSeparator.h"
#include "support/RecordedEvents.h"
#include "support/TestArchives.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"
#include "support/UserConfigFolder.h"

namespace {

// Path prefix shared by every published updater file, so the URLs the engine is given and the
// routes the handlers serve agree.
const std::string updaterPath = "/qzr/downloads_public/updater/";

/// A run of the engine against a server of the test's own, as a front end drives it.
class RunContextTest : public testing::Test {
  protected:
    // The base address an EngineRun is built with: the test server's host followed by updaterPath.
    std::string base() const { return "http://" + server_.host() + updaterPath; }
    void publish(const std::string& name, const std::string& text) {
        // Every published text goes through crlf before it is served.
        server_.serve(updaterPath + name, crlf(text), "text/plain");
    }
    /// A section list naming one section file of `text`.
    void publishSections(const std::string& text) {
        publish("game.txt", text);
        // The section list holds absolute URLs, one per line; here just the single game.txt.
        publish("filenames.txt", base() + "game.txt\n");
    }
    RunContext& run() { return engine_->run(); }
    const std::string& dir() const { return engine_->dir(); }

    /// The check of the server, with the error log that it starts kept apart from the test's.
    ServerCheck prepare() {
        // Stderr is captured only for the length of prepare, so the errors a check writes do not
        // appear in the test's output.
        const CapturedStderr errors;
        return run().prepare();
    }

    TestHttpServer server_;
    // Optional so a test can emplace a fresh run against another base; server_ is declared first,
    // which puts it in place before base() reads its host here.
    std::optional<EngineRun> engine_{std::in_place, base()};
};

TEST_F(RunContextTest, TheServerCheckSaysWhatTheServerAnswered) {
    struct Case {
        const char* name;
        std::optional<std::string> version;  // none: not published
        bool serverUp;
        ServerCheck::Outcome outcome;
    };
    // Identical version text gives upToDate, different text or a 404 gives outdated, and a host
    // that refuses connections gives unreachable.
    const std::vector<Case> cases = {
        {"the same version", "Vsth Demo Updater Fixed\n", true, ServerCheck::Outcome::upToDate},
        {"another version", "Vsth Demo Updater 2\n", true, ServerCheck::Outcome::outdated},
        {"no version file (404)", std::nullopt, true, ServerCheck::Outcome::outdated},
        {"no server", std::nullopt, false, ServerCheck::Outcome::unreachable},
    };
    // One handler serves every case; it reads `published` under the mutex because the server
    // answers on its own thread while the loop changes it between cases.
    std::optional<std::string> published;
    std::mutex publishing;
    server_.server().Get(updaterPath + "version.txt",
                         [&](const httplib::Request&, httplib::Response& response) {
                             const std::scoped_lock lock(publishing);
                             if (published) {
                                 response.set_content(*published, "text/plain");
                             } else {
                                 response.status = 404;
                             }
                         });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new EngineRun; the no-server case points at refusingHost() so the
        // connection itself fails.
        engine_.emplace(c.serverUp ? base() : "http://" + refusingHost() + updaterPath);
        {
            const std::scoped_lock lock(publishing);
            published = c.version ? std::optional<std::string>(crlf(*c.version)) : std::nullopt;
        }
        const ServerCheck check = prepare();
        EXPECT_EQ(check.outcome, c.outcome);
        // The working folders are there, and the error log in the working folder.
        EXPECT_TRUE(std::filesystem::is_directory(dir() + "Installer"));
        EXPECT_TRUE(std::filesystem::is_directory(dir() + "temp"));
        EXPECT_TRUE(std::filesystem::exists(dir() + "Installer/installer_error.log.txt"));
        if (c.outcome == ServerCheck::Outcome::unreachable) {
            // For an unreachable server the reason carries the connection error text.
            EXPECT_NE(check.reason.find("Failed to connect"), std::string::npos) << check.reason;
        }
    }
}

// Even with an outdated version on the server, a spoiled folder must give unusableFolder, so the
// folder check is what decides.
TEST_F(RunContextTest, AnInstallFolderThatCannotHoldARunIsSaidToBeSoWhateverTheServerSays) {
    struct Case {
        const char* name;
        std::function<void(RunContext&)> spoil;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the working folder cannot be made",
         [this](RunContext& /*run*/) {
             // A plain file put where the Installer folder belongs makes creating the working
             // folder fail.
             std::filesystem::remove_all(dir() + "Installer");
             writeFile(dir() + "Installer", "a file where the working folder goes");
         },
         "it cannot be written"},
        {"the disk is full", [](RunContext& run) { run.diskReserve(std::int64_t{1} << 60); },
         "its disk is full"},
    };
    // Another version on the server: the run would be outdated if the folder were asked last.
    publish("version.txt", "Vsth Demo Updater 2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.emplace(base());
        // The folder is spoiled on the fresh run before prepare sees it.
        c.spoil(run());
        ServerCheck check;
        std::string logged;
        {
            // Stderr is kept this time, since the logged line is checked below.
            const CapturedStderr errors;
            check = run().prepare();
            logged = errors.text();
        }
        EXPECT_EQ(check.outcome, ServerCheck::Outcome::unusableFolder);
        EXPECT_NE(check.reason.find(c.said), std::string::npos) << check.reason;
        // The line expected both on stderr and in the error log under the user config folder.
        const std::string line = "the install folder " + dir() + " cannot be used: " + c.said;
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
        // With the install folder unusable, the error line is also written to the log in
        // userConfigFolder().
        const std::string own = readFile(userConfigFolder() + "installer_error.log.txt");
        EXPECT_NE(own.find(line), std::string::npos) << own;
    }
}

TEST_F(RunContextTest, TheStepsOfARunTellTheirEventsAndCountTheBytesWritten) {
    server_.serve("/files/a.txt", std::string(3000, 'a'));
    server_.serve("/files/b.txt", std::string(700, 'b'));
    publish("version.txt", "Vsth Demo Updater Fixed\n");
    publish("endnote.txt", "Bye\n");
    // One section named Game installed into the folder root, its files a.txt and b.txt fetched
    // from /files/, with a note, the ENDNOTE flag and version 1.
    publishSections("NAME\nGame\n\nFOLDER\n\\\nURL\nhttp://" + server_.host() +
                    "/files/\na.txt\nb.txt\nNOTE\nhi\nENDNOTE\nVERSION\n1\nEND\n");
    RecordedEvents events;
    run().setObserver(&events);
    // ASSERT stops the test here, since each later step needs the one before.
    ASSERT_EQ(prepare().outcome, ServerCheck::Outcome::upToDate);
    ASSERT_EQ(run().loadSections().size(), 1U);
    RunOutcome outcome;
    // Install runs on its own thread and is joined at once.
    std::thread([&] { outcome = run().install(); }).join();
    // saveNotes returns the path of the notes file it wrote.
    const std::string notes = run().saveNotes(std::chrono::system_clock::now());

    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_FALSE(outcome.stopped);
    // 3000 bytes of a.txt plus 700 of b.txt.
    EXPECT_EQ(outcome.bytesWritten, 3700);
    const auto finished = events.all<RunEvents::RunFinished>();
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_EQ(finished[0].bytesWritten, 3700);
    EXPECT_FALSE(finished[0].failed);
    const auto started = events.all<RunEvents::SectionStarted>();
    ASSERT_EQ(started.size(), 1U);
    // The one section is number 1 of 1 overall and 1 of 1 among the sections that change.
    EXPECT_EQ(started[0].number, 1);
    EXPECT_EQ(started[0].count, 1);
    EXPECT_EQ(started[0].changing, 1);
    EXPECT_EQ(started[0].changingCount, 1);
    // The notes were saved under the layout's name and told with their text.
    const auto saved = events.all<RunEvents::NotesSaved>();
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].path, notes);
    EXPECT_TRUE(
        notes.starts_with(dir() + "Installer" + std::string(pathSeparator) + "install_notes_"))
        << notes;
    // The file holds endnote.txt's text, blank lines, a heading with the section's NAME, its NOTE
    // text, and ends with CRLF.
    EXPECT_EQ(readFile(notes), "Bye\n\n\n\nPost-Installation Notes for Game\nhi\n\n\n\r\n");
    // The notes shown add, past the saved text, a sentence naming the saved path.
    EXPECT_EQ(run().notes().text(),
              "Bye\n\n\n\nPost-Installation Notes for Game\nhi\n\n\nIn case you ever need to "
              "re-read this information, it has been saved as " +
                  notes);
    // The status log holds the console of the whole run up to its end.
    const std::string console = run().status().text();
    // 18 is the length of "Install Finished.\n", so the log must equal the console through that
    // line, followed by CRLF.
    EXPECT_EQ(readFile(dir() + "Installer/installer_status.log.txt"),
              console.substr(0, console.find("Install Finished.\n") + 18) + "\r\n");
}

TEST_F(RunContextTest, TheStatusLogOfALongSectionLineIsSavedAsItGrows) {
    // One archive line whose entries write megabytes of console text.
    std::vector<ZipEntry> entries{{"Data/", "", true}};
    // 3000 entries whose names are 100 characters plus a number give the console several megabytes
    // from one archive line.
    const std::string longName(100, 'n');
    for (int i = 0; i < 3000; ++i) {
        entries.push_back({"Data/" + longName + std::to_string(i), "x"});
    }
    // makeStoredZip builds the archive the section's data.zip line fetches.
    server_.serve("/files/data.zip", makeStoredZip(entries));
    publish("version.txt", "Vsth Demo Updater Fixed\n");
    publish("endnote.txt", "Bye\n");
    publishSections("NAME\nGame\n\nFOLDER\n\\\nURL\nhttp://" + server_.host() +
                    "/files/\ndata.zip\nVERSION\n1\nEND\n");
    // What the log on disk held when the archive's last entry was done, within its line.
    struct LogWatch : RunObserver {
        // At ArchiveDone it records the status log's size on disk and the console's size, to
        // compare how far the file lags.
        explicit LogWatch(RunContext& run) : run(run) {}
        void notify(const RunEvent& event) override {
            if (std::holds_alternative<RunEvents::ArchiveDone>(event)) {
                logged = std::filesystem::file_size(run.layout().statusLog());
                console = run.status().size();
            }
        }
        RunContext& run;
        std::uintmax_t logged = 0;
        std::size_t console = 0;
    } watch(run());
    // The observer runs on the install thread, where ArchiveDone is emitted.
    run().setObserver(&watch);
    ASSERT_EQ(prepare().outcome, ServerCheck::Outcome::upToDate);
    ASSERT_EQ(run().loadSections().size(), 1U);
    std::thread([&] { EXPECT_TRUE(run().install().failed.empty()); }).join();
    // Cleared before watch goes out of scope, since the run lives on in the fixture past this test
    // body.
    run().setObserver(nullptr);

    // 3 << 19 is 1,572,864 bytes (1.5 MiB), making sure the console is large when the archive
    // ends.
    EXPECT_GT(watch.console, std::size_t{3} << 19);
    // The file may trail the console by at most 1 MiB plus 4096 bytes: with a 1.6 MiB console, at
    // least about 0.6 MiB must already be on disk.
    EXPECT_LE(watch.console - watch.logged, (std::size_t{1} << 20) + 4096);
    const std::string console = run().status().text();
    EXPECT_EQ(readFile(dir() + "Installer/installer_status.log.txt"),
              console.substr(0, console.find("Install Finished.\n") + 18) + "\r\n");
}

TEST_F(RunContextTest, SectionsAreNumberedAlsoAmongThoseThatChange) {
    // Up to date, chosen, left out by its file, chosen.
    writeFile(dir() + "Installer/installedversions.txt", crlf("NAME\nA\nVERSION\n1\n"));
    // A is up to date from the record written above, B and D are chosen, and C's NOAUTO leaves it
    // out.
    engine_->select(
        "NAME\nA\n\nVERSION\n1\nEND\nNAME\nB\n\nVERSION\n1\nEND\n"
        "NAME\nC\nNOAUTO\nVERSION\n1\nEND\nNAME\nD\n\nVERSION\n1\nEND\n");
    RecordedEvents events;
    run().setObserver(&events);
    // Runs the install through EngineRun's helper instead of run().install().
    engine_->install();
    std::vector<std::string> started;
    for (const auto& e : events.all<RunEvents::SectionStarted>()) {
        started.push_back(e.name + " " + std::to_string(e.number) + "/" + std::to_string(e.count) +
                          " " + std::to_string(e.changing) + "/" + std::to_string(e.changingCount));
    }
    // Each entry reads name number/count changing/changingCount; sections that do not change take
    // 0 and do not use up a changing number.
    EXPECT_EQ(started,
              (std::vector<std::string>{"A 1/4 0/2", "B 2/4 1/2", "C 3/4 0/2", "D 4/4 2/2"}));
}

TEST_F(RunContextTest, AStopEndsTheRunBetweenTwoFilesAndKeepsTheRecordsOfWhatIsLeft) {
    // Each file takes a while: the stop comes during the first one.
    server_.server().Get("/files/(.+)", [](const httplib::Request&, httplib::Response& response) {
        // Each file answer takes 300 ms, so a stop sent 100 ms into the run lands during the first
        // download.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content("x", "application/octet-stream");
    });
    // Both sections are recorded at version 0, so both would change.
    writeFile(dir() + "Installer/installedversions.txt",
              crlf("NAME\nFirst\nVERSION\n0\nNAME\nLater\nVERSION\n0\n"));
    engine_->select("NAME\nFirst\n\nFOLDER\n\\\nURL\nhttp://" + server_.host() +
                    "/files/\none.txt\ntwo.txt\nVERSION\n1\nEND\n"
                    "NAME\nLater\n\nFOLDER\n\\\nVERSION\n1\nEND\n");
    RunOutcome outcome;
    std::thread worker([&] { outcome = run().install(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Called from the test thread while install runs on the worker.
    run().requestStop();
    worker.join();

    EXPECT_TRUE(outcome.stopped);
    ASSERT_EQ(outcome.failed.size(), 1U);
    EXPECT_EQ(outcome.failed[0]->name(), "First");
    // First is the only failed section, and its failure text says it was stopped.
    EXPECT_NE(outcome.failed[0]->failure().find("stopped"), std::string::npos);
    // Nothing of First was applied, so it keeps its record; Later was never reached and keeps
    // its own.
    EXPECT_FALSE(std::filesystem::exists(dir() + "one.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir() + "two.txt"));
    // The record file keeps the content written above.
    EXPECT_EQ(readFile(dir() + "Installer/installedversions.txt"),
              "NAME\nFirst\nVERSION\n0\r\nNAME\nLater\nVERSION\n0\r\n");
    // Later never started, as its line is absent from the console.
    EXPECT_EQ(run().status().text().find("Starting section: Later"), std::string::npos);
}

// The section files of a long list are asked for several at a time and arrive in any order;
// what the run shows and logs follows the list, as one file after the other would.
TEST_F(RunContextTest, SectionFilesAreFetchedSeveralAtATimeAndShownInTheListsOrder) {
    // Guards underWay and mostAtOnce, which the server's handler threads update concurrently.
    std::mutex counting;
    int underWay = 0;
    int mostAtOnce = 0;
    // The regex route catches s/<digits>.txt; matches[1] is the number.
    server_.server().Get(updaterPath + R"(s/(\d+)\.txt)", [&](const httplib::Request& request,
                                                              httplib::Response& response) {
        const int number = std::stoi(request.matches[1].str());
        {
            const std::scoped_lock lock(counting);
            // Counts this request as under way and keeps the highest count seen.
            mostAtOnce = std::max(mostAtOnce, ++underWay);
        }
        // The files of odd numbers come late: the later ones are in before them.
        std::this_thread::sleep_for(std::chrono::milliseconds(number % 2 == 1 ? 150 : 0));
        // File 4 is missing, so S4 must drop out of the list.
        if (number == 4) {
            response.status = 404;
        } else {
            // Each file is a minimal section named S<number>.
            response.set_content(crlf("NAME\nS" + std::to_string(number) + "\n\nEND\n"),
                                 "text/plain");
        }
        const std::scoped_lock lock(counting);
        // The request ends once its answer is set.
        --underWay;
    });
    std::string list;
    for (int number = 1; number <= 12; ++number) {
        list += base() + "s/" + std::to_string(number) + ".txt\n";
        if (number == 6) {
            // An extra entry after file 6 pointing at s/.., which the engine refuses and logs.
            list += base() + "s/..\n";
        }
    }
    publish("filenames.txt", list);
    // The install folder is set directly here; this test loads sections without calling prepare.
    run().setInstallDir(dir());
    const CapturedStderr errors;
    const Section::List& sections = run().loadSections();

    std::vector<std::string> names;
    for (const auto& section : sections) {
        names.push_back(section->name());
    }
    // The sections follow the list's order with S4 left out, although odd-numbered files answer
    // 150 ms later.
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "S2", "S3", "S5", "S6", "S7", "S8", "S9",
                                               "S10", "S11", "S12"}));
    {
        const std::scoped_lock lock(counting);
        // More than one fetch ran at once, and never more than eight.
        EXPECT_GT(mostAtOnce, 1);
        EXPECT_LE(mostAtOnce, 8);
    }
    // The console: the list, then each copy in the list's order; none for the missing file.
    std::string console =
        "Downloaded: " + dir() + "Installer" + std::string(pathSeparator) + "filenames.txt";
    const std::string& shown = run().status().text();
    ASSERT_TRUE(shown.starts_with(console)) << shown;
    std::size_t at = 0;
    for (int number = 1; number <= 12; ++number) {
        // Each copy is saved in the Installer folder under the file's last name; the two tabs end
        // the name on that line.
        const std::string line = "Downloaded: " + dir() + "Installer" + std::string(pathSeparator) +
                                 std::to_string(number) + ".txt\t\t";
        const std::size_t found = shown.find(line);
        if (number == 4) {
            EXPECT_EQ(found, std::string::npos) << shown;
            continue;
        }
        ASSERT_NE(found, std::string::npos) << line << "\n" << shown;
        // Each line must come after the one for the previous number, so the list order holds on
        // screen despite the odd files' delay.
        EXPECT_GT(found, at) << line << "\n" << shown;
        at = found;
    }
    // The error log: the missing file and its empty copy, then the refused entry, in turn.
    const std::string log = errors.text();
    // The 404 from the server, the section file's empty copy, then the refused entry.
    const std::vector<std::string> logged = {
        base() + "s/4.txt: The requested URL returned error: 404",
        "Section file: 4.txt (from \"" + base() + "s/4.txt\")",
        "Section list: the entry \"" + base() + "s/..\""};
    std::size_t previous = 0;
    for (const std::string& line : logged) {
        const std::size_t found = log.find(line);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        // Found positions must not go back, so the three errors appear in this order.
        EXPECT_GE(found, previous) << line << "\n" << log;
        previous = found;
    }
}

// What the player sees does not tell a run whose first host fails from a run against one
// healthy host; the error log does.
TEST_F(RunContextTest, AMirrorServesWhatTheFirstHostFailsAndTheConsoleReadsAsWithOneHost) {
    // The same tree on each server, its addresses under `base`.
    const auto publishTree = [](TestHttpServer& server, const std::string& base) {
        const auto put = [&server](const std::string& name, const std::string& text) {
            server.serve(updaterPath + name, crlf(text), "text/plain");
        };
        put("version.txt", "Vsth Demo Updater Fixed\n");
        put("filenames.txt", base + "game.txt\n");
        put("game.txt", "NAME\nGame\n\nFOLDER\n\\\nURL\n" + base + "files/\na.txt\nb.txt\n" +
                            "VERSION\n1\nEND\n");
        server.serve(updaterPath + "files/a.txt", std::string(3000, 'a'));
        server.serve(updaterPath + "files/b.txt", std::string(700, 'b'));
        put("endnote.txt", "Bye\n");
    };
    const auto baseOf = [](const TestHttpServer& server) {
        return "http://" + server.host() + updaterPath;
    };
    // Runs a whole install and returns the console with the run's folder replaced by "DIR/", so
    // runs in different folders compare equal, along with the run's error log.
    const auto wholeRun = [](EngineRun& engine) {
        EXPECT_EQ(engine.run().prepare().outcome, ServerCheck::Outcome::upToDate);
        EXPECT_EQ(engine.run().loadSections().size(), 1U);
        RunOutcome outcome;
        std::thread([&] { outcome = engine.run().install(); }).join();
        EXPECT_TRUE(outcome.failed.empty());
        engine.run().saveNotes(std::chrono::system_clock::now());
        std::string console = engine.run().status().text();
        // Each occurrence of the folder path is replaced; searching resumes from the replacement
        // point.
        for (std::size_t at = 0; (at = console.find(engine.dir(), at)) != std::string::npos;) {
            console.replace(at, engine.dir().size(), "DIR/");
        }
        // The error log, which the run keeps in its working folder.
        return std::pair{console, readFile(engine.working() + "installer_error.log.txt")};
    };

    TestHttpServer healthy;
    publishTree(healthy, baseOf(healthy));
    EngineRun alone(baseOf(healthy));
    // The baseline: one healthy host whose run leaves the error log empty.
    const auto [shown, quiet] = wholeRun(alone);
    EXPECT_EQ(quiet, "");

    TestHttpServer failing;
    // Every request to this host answers 503.
    failing.server().Get(
        ".*", [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
    // The fixture's server holds the tree, but its addresses name the failing host, so section
    // files and downloads must be taken from the mirror.
    publishTree(server_, baseOf(failing));
    // The run starts at the failing host, with the fixture server's base given as its mirror.
    EngineRun mirrored(baseOf(failing), {}, {base()});
    const auto [mirroredShown, logged] = wholeRun(mirrored);
    // The console of the mirrored run must match the single-host run exactly.
    EXPECT_EQ(mirroredShown, shown);
    EXPECT_EQ(readFile(mirrored.dir() + "a.txt"), std::string(3000, 'a'));
    // The first host was asked for the version file; everything after came from the mirror.
    EXPECT_NE(logged.find(baseOf(failing) + "version.txt: The requested URL returned error: 503"),
              std::string::npos)
        << logged;
    // No file under files/ was logged against the failing host, so downloads went straight to the
    // mirror.
    EXPECT_EQ(logged.find(baseOf(failing) + "files/"), std::string::npos) << logged;
}

}  // namespace
