#include "gui/InstallPage.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/RunContext.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/InstallerSection.h"
#include "gui/LogView.h"
#include "gui/OptionPage.h"
#include "gui/PacedDisplay.h"
#include "gui/SelectPage.h"
#include "support/CapturedOutput.h"
#include "support/FrameWait.h"
#include "support/PathSeparator.h"
#include "support/ProcessFigures.h"
#include "support/ReplacingFile.h"
#include "support/TestFiles.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

using Lines = std::vector<std::string>;

// A version record as the section code writes it: one text, so CR LF ends only its last line.
std::string record(const std::string& name, const std::string& version) {
    return "NAME\n" + name + "\nVERSION\n" + version + "\r\n";
}

// The same record after the copy from the temporary record: every line on its own.
std::string copied(const std::string& name, const std::string& version) {
    return crlf("NAME\n" + name + "\nVERSION\n" + version + "\n");
}

// What the console shows for a run over `names`.
std::string runText(const Lines& names) {
    std::string text;
    for (const std::string& name : names) {
        text.append("Starting section: ").append(name).append("\nDone with section: ");
        text.append(name).append("\n");
    }
    return text + "Install Finished.\n";
}

/// The frame, with a hold on the run: the worker stops when it has told the start of its `n`th
/// section until the test lets it go; or it fails there, as a failure that nothing in the run
/// catches. It holds no lock there, so the GUI thread goes on as usual.
class HeldFrame final : public TestGUI, private RunObserver {
  public:
    explicit HeldFrame(std::vector<std::unique_ptr<InstallerPage>> pages)
        : TestGUI(std::move(pages)), window_(run().observer()) {
        run().setObserver(this);
    }
    ~HeldFrame() override {
        // The run ends before what it tells goes.
        release();
        if (auto* page = getPage<InstallPage>()) {
            page->waitForRun();
        }
        run().setObserver(window_);
    }
    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;

    void holdAt(int n) {
        const std::scoped_lock lock(mutex_);
        holdAt_ = n;
    }
    void failAt(int n) {
        const std::scoped_lock lock(mutex_);
        failAt_ = n;
    }
    /// Whether the worker reached the hold (within a watchdog time).
    bool held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [this] { return started_ == holdAt_; });
    }
    void release() {
        holdAt(0);
        changed_.notify_all();
    }

  private:
    void notify(const RunEvent& event) override {
        window_->notify(event);
        if (!std::holds_alternative<RunEvents::SectionStarted>(event)) {
            return;
        }
        std::unique_lock lock(mutex_);
        ++started_;
        if (started_ == failAt_) {
            throw std::runtime_error("a failure in the run that nothing catches");
        }
        changed_.notify_all();
        changed_.wait(lock, [this] { return started_ != holdAt_; });
    }

    RunObserver* window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int holdAt_ = 0;
    int failAt_ = 0;
};

const std::string updaterPath = "/qzr/downloads_public/updater/";

/// A home folder holding the install directory, a loopback server that publishes one section
/// file, and the wizard [directory, options, selection, install], driven page by page.
class Updater {
  public:
    /// `home` is a folder that outlives this object; none for a temporary one of its own.
    explicit Updater(const QString& home = {}) {
        if (home.isEmpty()) {
            own_.emplace();
            if (!own_->isValid()) {
                throw std::runtime_error("no temporary home folder");
            }
        }
        const QString path = home.isEmpty() ? own_->path() : home;
        // The directory page offers a folder under the home folder.
        qputenv("HOME", path.toUtf8());
        instdir_ = path.toStdString() + "/Games/Vsth/Demo/";
        QDir().mkpath(QString::fromStdString(instdir_ + "Installer"));
        QDir().mkpath(QString::fromStdString(instdir_ + "temp"));
        setServerHostForTests(server_.host());
    }
    ~Updater() {
        // The run must end before the pages and widgets it posts to go: the frame waits for it.
        if (frame_) {
            frame_->release();
        }
    }
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    /// The section list names one file holding `names`, each at version 1 with no file.
    void publish(const Lines& names) {
        std::string sections;
        for (const std::string& name : names) {
            sections += "NAME\n" + name + "\nVERSION\n1\nEND\n";
        }
        publishSections(names.empty() ? std::optional<std::string>() : sections);
    }
    /// The section list names one file holding `text`, or nothing.
    void publishSections(const std::optional<std::string>& text) {
        if (text) {
            serve("sections.txt", *text);
        }
        serve("filenames.txt",
              text ? "http://" + server_.host() + updaterPath + "sections.txt\n" : "");
    }
    /// Where the sections' files are served.
    std::string filesUrl() const { return "http://" + server_.host() + "/files/"; }
    TestHttpServer& server() { return server_; }
    const std::string& instdir() const { return instdir_; }
    /// The installed-versions file of an earlier run.
    void installedBefore(const std::string& text) const {
        std::ofstream(installedPath(), std::ios::binary) << crlf(text);
    }

    void open(bool withSelection = true) {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::make_unique<DirPage>());
        pages.push_back(std::make_unique<OptionPage>());
        if (withSelection) {
            pages.push_back(std::make_unique<SelectPage>());
        }
        pages.push_back(std::make_unique<InstallPage>());
        frame_ = std::make_unique<HeldFrame>(std::move(pages));
        EXPECT_TRUE(waitForBanners(*frame_));
        page_ = frame_->getPage<InstallPage>();
    }

    /// Builds the section list as the selection page does, without "Say Yes To All" unless
    /// told, then checks the sections named as well.
    void select(bool autoSelect, const Lines& check = {}) const {
        for (QCheckBox* box :
             frame_->getPage<OptionPage>()->getPanel()->findChildren<QCheckBox*>()) {
            // The label without its mnemonic's marker.
            if (QString(box->text()).remove(u'&') == QStringLiteral("Say Yes To All")) {
                box->setChecked(autoSelect);
            }
        }
        auto* selection = frame_->getPage<SelectPage>();
        selection->activatePage();
        EXPECT_TRUE(waitForPageWork(*frame_));
        for (const auto& section : selection->getSections()) {
            if (std::find(check.begin(), check.end(), section->name()) != check.end()) {
                section->setSelected(true);
            }
        }
    }

    /// Starts the run on a console emptied of the selection's lines.
    void install() const {
        console().setText("");
        page_->activatePage();
    }
    /// Lets the run end and applies what it posted to the GUI thread.
    void finish() const {
        frame_->release();
        page_->waitForRun();
        QCoreApplication::sendPostedEvents();
    }
    TextArea& console() const { return frame_->run().status(); }
    /// What the page says of the sections that failed; empty while it says nothing.
    std::string failures() const {
        const auto* line = page_->getPanel()->findChild<QLabel*>(QStringLiteral("failures"));
        return line->isVisibleTo(page_->getPanel()) ? line->text().toStdString() : std::string();
    }

    HeldFrame& frame() const { return *frame_; }
    InstallPage& page() const { return *page_; }
    QPushButton* button(const char* name) const {
        return frame_->frame()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    /// Prev, Next and Exit.
    std::vector<bool> buttons() const {
        return {button("prev")->isEnabled(), button("next")->isEnabled(),
                button("exit")->isEnabled()};
    }
    /// What the status console's view gives a screen reader, once it has caught up with the
    /// console's lines: it takes the changes at the screen's pace.
    std::string shown() const {
        auto* view = frame_->frame()->findChild<LogView*>(QStringLiteral("status"));
        waitUntil([this, view] { return view->lineCount() == console().lineCount(); });
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
        return reader->textInterface()->text(0, -1).toStdString();
    }
    std::string installedPath() const { return instdir_ + "Installer/installedversions.txt"; }
    std::string installed() const { return readFile(installedPath()); }

  private:
    void serve(const std::string& name, const std::string& text) {
        server_.serve(updaterPath + name, crlf(text), "text/plain");
    }

    std::optional<QTemporaryDir> own_;
    TestHttpServer server_;
    std::string instdir_;
    std::unique_ptr<HeldFrame> frame_;
    InstallPage* page_ = nullptr;
};

const std::vector<bool> running{false, false, true};
const std::vector<bool> finished{false, true, false};

struct RunCase {
    const char* name;
    std::string installedBefore;
    Lines sections;
    Lines check;
    std::string installedAfter;
};

// One run, from the selection to the end, and a second activation that starts nothing.
void checkRun(const RunCase& c) {
    SCOPED_TRACE(c.name);
    Updater updater;
    updater.installedBefore(c.installedBefore);
    updater.publish(c.sections);
    updater.open();
    updater.select(false, c.check);

    updater.install();
    EXPECT_EQ(updater.buttons(), running);
    updater.finish();
    EXPECT_EQ(updater.console().text(), runText(c.sections));
    EXPECT_EQ(updater.shown(), runText(c.sections));
    EXPECT_EQ(updater.buttons(), finished);
    EXPECT_EQ(updater.installed(), c.installedAfter);
    EXPECT_EQ(updater.failures(), "");
    // Nothing holds the status log once the run is over.
    const std::string log = updater.instdir() + "Installer/installer_status.log.txt";
    EXPECT_TRUE(std::filesystem::exists(log));
    EXPECT_FALSE(holdsOpen(log));

    updater.page().activatePage();
    updater.finish();
    EXPECT_EQ(updater.console().text(), runText(c.sections));
    EXPECT_EQ(updater.buttons(), finished);
}

TEST(InstallPageRun, RebuildsTheRecordAndStartsEverySectionInListOrder) {
    const std::vector<RunCase> cases = {
        // Only B is applied, and records its version after the copied records, which are none.
        {"three sections, the second checked", "", {"A", "B", "C"}, {"B"}, record("B", "1")},
        // The old file goes even when nothing takes its place.
        {"no sections", "NAME\nGone\nVERSION\n1\n", {}, {}, ""},
        // A and B are up to date: the selection carries their records over, checked; C is
        // not installed.
        {"two records carried over",
         "NAME\nA\nVERSION\n1\nNAME\nB\nVERSION\n1\n",
         {"A", "B", "C"},
         {},
         copied("A", "1") + copied("B", "1")},
    };
    for (const RunCase& c : cases) {
        checkRun(c);
    }
}

TEST(InstallPageRun, UncheckedInstalledSectionsKeepTheirRecords) {
    // Both are out of date and left unchecked: nothing is carried over, and the run writes
    // their old records again.
    checkRun({"installed earlier, nothing checked",
              "NAME\nA\nVERSION\n0\nNAME\nB\nVERSION\n0\n",
              {"A", "B"},
              {},
              record("A", "0") + record("B", "0")});
}

TEST(InstallPageRun, WhileASectionIsUnderWayOnlyExitIsOpen) {
    Updater updater;
    updater.installedBefore("NAME\nA\nVERSION\n1\n");
    updater.publish({"A", "B", "C"});
    updater.open();
    updater.select(false);
    updater.frame().holdAt(2);  // B has started, A is done

    updater.install();
    ASSERT_TRUE(updater.frame().held());
    QCoreApplication::sendPostedEvents();
    const std::string soFar = "Starting section: A\nDone with section: A\nStarting section: B\n";
    EXPECT_EQ(updater.console().text(), soFar);
    EXPECT_EQ(updater.shown(), soFar);
    EXPECT_EQ(updater.buttons(), running);
    EXPECT_EQ(updater.installed(), copied("A", "1"));

    updater.finish();
    EXPECT_EQ(updater.buttons(), finished);
}

TEST(InstallPageRun, SectionsThatFailedAreListedInPlainWordsAtTheEnd) {
    Updater updater;
    // A's file is not on the server; B has nothing to fail.
    updater.publishSections("NAME\nA\nFOLDER\nData\nURL\n" + updater.filesUrl() +
                            "\nmissing.txt\nVERSION\n1\nEND\nNAME\nB\nVERSION\n1\nEND\n");
    updater.open();
    updater.select(true);
    const CapturedStderr errors;
    updater.install();
    updater.finish();
    EXPECT_EQ(updater.buttons(), finished);
    EXPECT_EQ(updater.failures(),
              "One section was not installed:\n"
              "\u2022 A \u2014 missing.txt: the server did not send it (404)\n"
              "The next run takes up where this one stopped. The error log (Installer" +
                  std::string(pathSeparator) + "installer_error.log.txt) keeps the details.");
    // The details are the error log's.
    EXPECT_NE(errors.text().find("missing.txt: The requested URL returned error: 404"),
              std::string::npos)
        << errors.text();
}

TEST(InstallPageRun, AFailureEndsTheRunButNotTheProgram) {
    Updater updater;
    updater.publish({"A", "B"});
    updater.open();
    updater.select(true);
    updater.frame().failAt(1);
    const CapturedStderr errors;
    updater.install();
    updater.finish();
    EXPECT_EQ(updater.console().text(), "Starting section: A\n");
    EXPECT_EQ(updater.buttons(), running);
    EXPECT_NE(errors.text().find("a failure in the run that nothing catches"), std::string::npos)
        << errors.text();
}

/// Counts the calls posted to one object.
class PostedCalls : public QObject {
  public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
    int count = 0;
};

TEST(InstallPageDisplay, AtMostOnePostFromTheRunWaitsInTheQueue) {
    Updater updater;
    updater.open();
    // The run's events reach the window through one channel, at the screen's pace.
    RunObserver* window = updater.frame().run().observer();
    auto* pace = updater.frame().findChild<PacedDisplay*>();
    ASSERT_NE(pace, nullptr);
    PostedCalls posted;
    pace->installEventFilter(&posted);
    std::thread worker([window] {
        for (int i = 0; i < 5000; ++i) {
            window->notify(RunEvents::TransferProgress{RunEvents::Transfer::sectionFile, "f", i,
                                                       5000, i / 50});
        }
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(posted.count, 1);
    // What came last is what the bar shows.
    const auto* bar = updater.frame().frame()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 99);
    EXPECT_EQ(bar->text(), QStringLiteral("Downloading: f 99% of 4 KB Done."));
}

TEST(InstallPageExit, ExitWhileASectionIsUnderWayKeepsEveryRecordWritten) {
    // The child process runs this body again: it finds the home folder through the environment.
    const char* variable = "INSTALL_EXIT_TEST_HOME";
    std::optional<QTemporaryDir> own;
    QString home = qEnvironmentVariable(variable);
    if (home.isEmpty()) {
        own.emplace();
        ASSERT_TRUE(own->isValid());
        home = own->path();
        qputenv(variable, home.toUtf8());
    }
    EXPECT_EXIT(
        {
            // K0 and K1 are up to date and carried over; the S sections are checked.
            Updater updater(home);
            updater.installedBefore("NAME\nK0\nVERSION\n1\nNAME\nK1\nVERSION\n1\n");
            updater.publish({"K0", "K1", "S0", "S1", "S2", "S3"});
            updater.open();
            updater.select(true);
            updater.frame().holdAt(5);  // S2 has started, S0 and S1 are done
            updater.install();
            if (!updater.frame().held()) {
                std::_Exit(2);
            }
            updater.button("exit")->click();
        },
        testing::ExitedWithCode(0), "");
    qunsetenv(variable);

    const std::string carried = copied("K0", "1") + copied("K1", "1");
    const std::string file =
        readFile(home.toStdString() + "/Games/Vsth/Demo/Installer/installedversions.txt");
    ASSERT_TRUE(file.starts_with(carried)) << file;
    // Then the records of the finished sections, in list order, and nothing of later ones.
    EXPECT_EQ(file.substr(carried.size()), record("S0", "1") + record("S1", "1"));
}

// Ends this process at once, as the system ends a killed one: no destructor, no flush.
#ifdef _WIN32
constexpr unsigned killedExitCode = 9;
void killThisProcess() {
    TerminateProcess(GetCurrentProcess(), killedExitCode);
}
const auto killed = testing::ExitedWithCode(killedExitCode);
#else
void killThisProcess() {
    std::raise(SIGKILL);
}
const auto killed = testing::KilledBySignal(SIGKILL);
#endif

TEST(InstallPageExit, AKilledRunLeavesWholeFilesAndEveryRecordThatWasThere) {
    const char* variable = "INSTALL_KILL_TEST_HOME";
    std::optional<QTemporaryDir> own;
    QString home = qEnvironmentVariable(variable);
    if (home.isEmpty()) {
        own.emplace();
        ASSERT_TRUE(own->isValid());
        home = own->path();
        qputenv(variable, home.toUtf8());
    }
    // Big fetches a large file; Later is installed, optional and left unchecked, so the run
    // writes its old record again only when it reaches it.
    const auto sections = [](const std::string& url) {
        return "NAME\nBig\nURL\n" + url +
               "\nFOLDER\n\\\nbig.bin\nVERSION\n1\nEND\n"
               "NAME\nLater\nNOAUTO\nVERSION\n2\nEND\n";
    };
    std::string big(4 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 253);
    }
    const std::string earlier = "NAME\nLater\nVERSION\n1\n";
    EXPECT_EXIT(
        {
            Updater updater(home);
            updater.installedBefore(earlier);
            writeFile(updater.instdir() + "big.bin", "the old big file");
            // Half the file arrives, then nothing more.
            updater.server().serveStalled("/files/big.bin", big, big.size() / 2);
            updater.publishSections(sections(updater.filesUrl()));
            updater.open();
            updater.select(true);
            updater.install();
            const std::string partial = ReplacingFile::partialPath(updater.instdir() + "big.bin");
            for (int wait = 0; wait < 2000 && readFile(partial).empty(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            killThisProcess();
        },
        killed, "");
    qunsetenv(variable);

    const std::string instdir = home.toStdString() + "/Games/Vsth/Demo/";
    EXPECT_EQ(readFile(instdir + "big.bin"), "the old big file");
    EXPECT_FALSE(readFile(ReplacingFile::partialPath(instdir + "big.bin")).empty())
        << "the killed run got part of the file";
    // Later's record stays until the run reaches it, in the form the run would write it.
    EXPECT_EQ(readFile(instdir + "Installer/installedversions.txt"), record("Later", "1"));

    // The next run completes it and clears away what the killed one left.
    Updater updater(home);
    updater.server().serve("/files/big.bin", big);
    updater.publishSections(sections(updater.filesUrl()));
    updater.open();
    updater.select(true);
    updater.install();
    updater.finish();
    EXPECT_TRUE(readFile(instdir + "big.bin") == big);
    EXPECT_FALSE(std::filesystem::exists(ReplacingFile::partialPath(instdir + "big.bin")));
    EXPECT_EQ(readFile(instdir + "Installer/installedversions.txt"),
              record("Big", "1") + record("Later", "1"));
}

TEST(InstallPageExit, AFileCutByExitIsTakenUpWhereItStopped) {
    // The child process runs this body again: it finds the home folder and the port of the
    // file server, which must be the same for both runs, through the environment.
    const char* homeVariable = "INSTALL_EXIT_RESUME_TEST_HOME";
    const char* portVariable = "INSTALL_EXIT_RESUME_TEST_PORT";
    std::optional<QTemporaryDir> own;
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty()) {
        own.emplace();
        ASSERT_TRUE(own->isValid());
        home = own->path();
        qputenv(homeVariable, home.toUtf8());
        const std::string host = refusingHost();
        qputenv(portVariable, QByteArray::fromStdString(host.substr(host.find(':') + 1)));
    }
    const int port = qEnvironmentVariableIntValue(portVariable);
    const std::string sections = "NAME\nBig\nURL\nhttp://127.0.0.1:" + std::to_string(port) +
                                 "/files/\nFOLDER\n\\\nbig.bin\nVERSION\n1\nEND\n";
    std::string big(2'800'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i % 251);
    }
    // Less than a megabyte arrives: none of it would reach the disk through a large write
    // buffer before Exit ends the process.
    constexpr std::size_t sent = 900'000;
    EXPECT_EXIT(
        {
            TestHttpServer files(port);
            files.serveStalled("/files/big.bin", big, sent);
            std::atomic<int> requests{0};
            files.server().set_pre_routing_handler(
                [&requests](const httplib::Request& /*request*/, httplib::Response& /*response*/) {
                    ++requests;
                    return httplib::Server::HandlerResponse::Unhandled;
                });
            Updater updater(home);
            updater.publishSections(sections);
            updater.open();
            updater.select(true);
            updater.install();
            const std::string partial = ReplacingFile::partialPath(updater.instdir() + "big.bin");
            for (int wait = 0; wait < 3000 && readFile(partial).size() < sent; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The bytes are on the disk while their transfer is still under way, not because a
            // stalled transfer was given up and kept.
            if (requests != 1) {
                std::_Exit(2);
            }
            updater.button("exit")->click();
        },
        testing::ExitedWithCode(0), "");
    qunsetenv(homeVariable);
    qunsetenv(portVariable);

    std::mutex lock;
    std::vector<std::string> ranges;
    TestHttpServer files(port);
    files.server().Get("/files/big.bin",
                       [&](const httplib::Request& request, httplib::Response& response) {
                           {
                               const std::scoped_lock held(lock);
                               ranges.push_back(request.get_header_value("Range"));
                           }
                           response.set_header("ETag", "\"stalled\"");
                           response.set_content(big, "application/octet-stream");
                       });
    Updater updater(home);
    updater.publishSections(sections);
    updater.open();
    updater.select(true);
    updater.install();
    updater.finish();
    EXPECT_TRUE(readFile(updater.instdir() + "big.bin") == big);
    const std::scoped_lock held(lock);
    EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(sent) + "-"});
}

}  // namespace
