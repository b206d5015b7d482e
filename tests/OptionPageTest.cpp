/*
 * Drives a wizard made of a directory page and an options page against local HTTP servers,
 * checking what the options page does when it is activated. It fetches a version file and goes on
 * only for an accepted first line; for any other answer it asks whether to open the download page,
 * and it ends the program whatever the answer. An unreachable server brings a Retry/Exit warning
 * instead, and an unusable install folder sends the wizard back to the directory page. With a
 * trusted key set, a signed release manifest must verify before the version file is fetched. Cases
 * that end the process run as death tests: the child writes what its dialog showed into a record
 * file under the parent's temporary home, and the parent reads that file after the child exits.
 */
#include "gui/OptionPage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/BuiltInConfig.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/IntroPage.h"
#include "support/CapturedOutput.h"
#include "support/ErrorLog.h"
#include "support/FailureRouting.h"
#include "support/FrameWait.h"
#include "support/MinisignKeyPair.h"
#include "support/QtWait.h"
#include "support/RawHttpServer.h"
#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"
#include "support/TestFiles.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"
#include "support/TestTrustedKey.h"

namespace {

// The parent points this at a record file inside its temporary home; a death-test child inherits
// the value and writes there what its dialogs showed.
const char* const recordVariable = "OPTION_PAGE_TEST_RECORD";
// Set while a death test's child runs: the child then writes where its parent reads.
const char* const childVariable = "OPTION_PAGE_TEST_CHILD";

/// A wizard of the directory page and the options page over a home folder of its own, and a
/// server that publishes a version file. Child processes of death tests inherit the folder
/// where the parent reads what they saw.
class OptionPageTest : public testing::Test {
  protected:
    // HOME moves to a fresh temporary folder, so the install folder, its error log and the record
    // are all created under it and removed with it.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        installDir_ = home_.path().toStdString() + "/Games/Vsth/Demo/";
        QDir().mkpath(QString::fromStdString(installDir_));
        // Only a parent picks the record path. A child that runs this setup again has
        // childVariable set, so it keeps its parent's path instead of one in its own new home, and
        // the parent can read the file once the child has exited.
        if (qEnvironmentVariableIsEmpty(childVariable)) {
            qputenv(recordVariable, (home_.path() + "/record.txt").toUtf8());
        }
        record_ = qEnvironmentVariable(recordVariable).toStdString();
        // From here on, every request the updater makes goes to this fixture's server unless a
        // test points it elsewhere.
        setServerHostForTests(server_.host());
        server_.server().Get("/qzr/downloads_public/updater/version.txt",
                             [this](const httplib::Request&, httplib::Response& response) {
                                 // The handler runs on the server's thread, which is why
                                 // versionMissing_ is atomic; once it is set, every later version
                                 // request in the test gets 404.
                                 if (versionMissing_) {
                                     response.status = 404;
                                     return;
                                 }
                                 response.set_content(version_, "text/plain");
                             });
    }

    void publishVersion(std::string content) { version_ = std::move(content); }

    /// Builds the wizard and goes on to the options page.
    void openOptions() {
        // Each call builds a new wizard; assigning gui_ destroys any wizard an earlier call built.
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::make_unique<DirPage>());
        pages.push_back(std::make_unique<OptionPage>());
        gui_ = std::make_unique<TestGUI>(std::move(pages));
        // Their failures go where the standard error stream goes when they end.
        EXPECT_TRUE(waitForBanners(*gui_));
        // Going next activates the options page, which starts its version check.
        gui_->goNext();
        // The check runs in the background; an outdated updater ends the program meanwhile.
        EXPECT_TRUE(waitForPageWork(*gui_));
    }

    /// Answers the outdated-updater question with `answer` once it shows, after writing down
    /// what it shows; a watchdog ends a test whose question never comes.
    void answerQuestion(const std::function<void(QMessageBox&)>& answer) {
        // The box opens while openOptions is still waiting. A timer that fires every 20 ms
        // therefore finds the box through activeModalWidget and answers it; a tick with no modal
        // box open does nothing.
        answer_.setInterval(20);
        QObject::connect(&answer_, &QTimer::timeout, [this, answer] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (question == nullptr) {
                return;
            }
            // The record is truncated on each answered box, so it holds only the last one. Its
            // lines are the title, the icon, which button is the default, the text, and last the
            // address that a Yes opens.
            std::ofstream(record_, std::ios::binary)
                << question->windowTitle().toStdString() << "\n"
                << (question->icon() == QMessageBox::Question ? "question" : "other icon") << "\n"
                << (question->defaultButton() == question->button(QMessageBox::Yes) ? "Yes first"
                                                                                    : "No first")
                << "\n"
                << question->text().toStdString() << "\n"
                << builtInConfig().latestURL() << "\n";
            // The answer comes only after the record is written, because a Yes or a No ends the
            // child process.
            answer(*question);
        });
        answer_.start();
    }

    QTemporaryDir home_;
    std::string installDir_;
    std::string record_;
    TestHttpServer server_;
    std::string version_;
    std::atomic<bool> versionMissing_{false};
    QTimer answer_;
    std::unique_ptr<InstallerGUI> gui_;
};

// Hex SHA-256 of the bytes, in the form that the manifest's file lines carry.
std::string sha256Hex(const std::string& bytes) {
    Sha256Stream hash;
    hash.update(bytes.data(), bytes.size());
    return hexDigest(hash.digest());
}

// The expected start of the record: title, icon, Yes as default, and the three-line question. The
// address line that follows depends on the server's port, so tests compare only this prefix.
const std::string question =
    "Vestrahold Demo Updater\nquestion\nYes first\n"
    "This Installer is outdated, and you can not continue with an outdated version.\n"
    "Would you like to bring up the download page for the most recent version?\n"
    "(Note: If you do not have a working internet connection, it will cause this to show. If "
    "this is the case, please connect to the internet and start the Installer again.)\n";

// Trailing blanks after the expected first line, and a further line, still let the page go on.
// There is no modal box, all three buttons are enabled, and the version file is copied into the
// install folder's temp subfolder.
TEST_F(OptionPageTest, TheNewestUpdaterGoesOn) {
    publishVersion("Vsth Demo Updater Fixed  \t\r\nVsth Demo Updater 2\r\n");
    const CapturedStderr errors;
    openOptions();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(dynamic_cast<OptionPage*>(gui_->getPage<OptionPage>()), nullptr);
    for (const char* button : {"prev", "next", "exit"}) {
        EXPECT_TRUE(gui_->frame()->findChild<QPushButton*>(button)->isEnabled()) << button;
    }
    EXPECT_TRUE(QDir(QString::fromStdString(installDir_ + "Installer")).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(installDir_ + "temp")).exists());
    EXPECT_EQ(readFile(installDir_ + "temp/version.txt"),
              "Vsth Demo Updater Fixed  \t\r\nVsth Demo Updater 2\r\n");
    // The options as the page starts, and as they stay.
    const OptionPage& options = *gui_->getPage<OptionPage>();
    // The page's defaults: automatic selection on, installed-only off.
    EXPECT_TRUE(options.autoSelect());
    EXPECT_FALSE(options.installedonly());
}

// A file stands where the Installer folder must go, so the folder cannot be used. The recorded box
// is the folder message, not the outdated question, and the wizard returns to the directory page
// at index 0.
TEST_F(OptionPageTest, AFolderThatCannotHoldTheRunIsSaidAndTheDirectoryPageComesBack) {
    // Another version on the server: the page would say the updater is outdated.
    publishVersion("Vsth Demo Updater 2\r\n");
    writeFile(installDir_ + "Installer", "a file where the working folder goes");
    const CapturedStderr before;
    answerQuestion([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    openOptions();
    // The error log cannot be made there: the line goes to the stream in place, and to the
    // user's own folder.
    EXPECT_NE(before.text().find("Install folder: the install folder " + installDir_ +
                                 " cannot be used: it cannot be written"),
              std::string::npos)
        << before.text();
    const std::string shown = readFile(record_);
    EXPECT_NE(shown.find("The install folder cannot be used: it cannot be written"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("outdated"), std::string::npos) << shown;
    const auto* pages = gui_->frame()->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(waitUntil([pages] { return pages->currentIndex() == 0; })) << "the directory page";
}

// Each of these answers from the server must bring up the question. Answering No must end the
// process with code 0, so each case runs as a death test.
TEST_F(OptionPageTest, AnyOtherVersionFileAsksAndEnds) {
    struct Case {
        std::string name;
        std::optional<std::string> version;  // none: the server has none
    };
    const std::vector<Case> cases = {
        {"other letter case", "vsth demo updater fixed\r\n"},
        {"a leading empty line", "\r\nVsth Demo Updater Fixed\r\n"},
        {"an empty file", ""},
        {"an older updater", "Vsth Demo Updater\r\n"},
        {"no version file (404)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record left by the previous case must not satisfy this one.
        std::remove(record_.c_str());
        if (c.version) {
            publishVersion(*c.version);
        } else {
            versionMissing_ = true;
        }
        // Set before EXPECT_EXIT so that the child finds it in its environment.
        qputenv(childVariable, "1");
        EXPECT_EXIT(
            {
                answerQuestion([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
                openOptions();
            },
            testing::ExitedWithCode(0), "");
        qunsetenv(childVariable);
        // Compared as a prefix, which leaves out the address line that follows.
        EXPECT_EQ(readFile(record_).substr(0, question.size()), question);
    }
}

// The published version differs, so the question shows. A shell script placed first on the child's
// PATH, under a name the page may start as its browser, appends its arguments to browserRecord;
// only the Yes answer may leave that file behind.
TEST_F(OptionPageTest, EveryAnswerEndsTheProgramAndYesOpensTheNewestUpdater) {
    publishVersion("Vsth Demo Updater 0.9\r\n");
    // A browser that writes down its arguments, one per line.
    // Beside the record, where the child's browser writes and the parent reads.
    const std::string shared = QFileInfo(QString::fromStdString(record_)).path().toStdString();
    const std::string bin = shared + "/bin";
    QDir().mkpath(QString::fromStdString(bin));
    const std::string browserRecord = shared + "/browser.txt";
    // Each argument goes on its own line, so a single launch gives a two-line file.
    writeFile(bin + "/netscape", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                     browserRecord + "'; done\n");
    // Owner read, write and execute, so the script can be run.
    QFile::setPermissions(QString::fromStdString(bin + "/netscape"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    struct Case {
        std::string name;
        std::function<void(QMessageBox&)> answer;
        bool browser;
    };
    const std::vector<Case> cases = {
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
        {"closed", [](QMessageBox& box) { box.close(); }, false},
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must not survive from the previous case, since its absence is what the No and
        // closed cases check.
        std::remove(browserRecord.c_str());
        qputenv(childVariable, "1");
        EXPECT_EXIT(
            {
                qputenv("PATH", QByteArray::fromStdString(bin + ":/usr/bin:/bin"));
                answerQuestion(c.answer);
                openOptions();
            },
            testing::ExitedWithCode(0), "");
        qunsetenv(childVariable);
        if (c.browser) {
            // The child's server had a port of its own: its address is in the record.
            std::istringstream seen(readFile(record_));
            std::string line;
            std::string latest;
            while (std::getline(seen, line)) {
                latest = line;
            }
            // The page started the script with -remote and openURL(address).
            EXPECT_EQ(readFile(browserRecord), "-remote\nopenURL(" + latest + ")\n");
            EXPECT_TRUE(latest.ends_with("/qzr/downloads_public/updater/VsthDemoUpdater.zip"))
                << latest;
        } else {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(browserRecord)));
        }
    }
}

// The error log under the Installer folder is emptied each time the page is activated: going back
// and then next again clears what the first visit wrote.
TEST_F(OptionPageTest, TheErrorLogStartsEmptyAtEveryActivation) {
    publishVersion("Vsth Demo Updater Fixed\r\n");
    const CapturedStderr before;
    openOptions();
    const std::string log = installDir_ + "Installer/installer_error.log.txt";
    logText("first visit \xE2\x82\xAC");
    // The log holds one byte for the three-byte UTF-8 character and ends each line with CR LF.
    EXPECT_EQ(readFile(log), "first visit \x80\r\n");
    gui_->goPrev();
    gui_->goNext();
    ASSERT_TRUE(waitForPageWork(*gui_));
    EXPECT_EQ(readFile(log), "");
    logFailure("Test", "second visit");
    // Only the first 20 bytes are compared: "Test: second visit" is 18 characters, plus CR LF.
    EXPECT_EQ(readFile(log).substr(0, 20), "Test: second visit\r\n");
    // Nothing reached the stream that was in place before the page took it over.
    EXPECT_EQ(before.text().find("visit"), std::string::npos);
}

/// What a box showed, one line each: title, icon, its buttons' labels with the default one
/// marked, then its text.
std::string shownBox(const QMessageBox& box) {
    // The icon is reduced to warning or other. Each button label is followed by a space, and the
    // default one is marked, which gives lines such as "&Retry (default) E&xit ".
    std::string shown = box.windowTitle().toStdString() + "\n" +
                        (box.icon() == QMessageBox::Warning ? "warning" : "other icon") + "\n";
    for (const QAbstractButton* button : box.buttons()) {
        shown += button->text().toStdString() +
                 (button == box.defaultButton() ? " (default)" : "") + " ";
    }
    return shown + "\n" + box.text().toStdString();
}

/// From now on, writes down in `record` what each box that opens shows (see shownBox), then
/// closes it as Escape does.
void escapeBoxes(QTimer& timer, const std::string& record) {
    // Each box is recorded before its escape button is clicked. The record is truncated every
    // time, so it holds the last box only.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [record] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::ofstream(record, std::ios::binary) << shownBox(*box);
            box->escapeButton()->click();
        }
    });
    timer.start();
}

/// The response of a server that is up: the file, or 404.
void answerRaw(RawHttpServer::Socket socket, const std::optional<std::string>& body) {
    // Sends an exact Content-Length with Connection: close; a body of nullopt gives an empty 404.
    RawHttpServer::send(
        socket, body ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->size()) +
                           "\r\nConnection: close\r\n\r\n" + *body
                     : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: "
                                   "0\r\nConnection: close\r\n\r\n"));
}

// Tells the version file's requests apart from any others the page sends, by the end of the path.
bool asksForVersion(const RawHttpServer::Request& request) {
    return request.path.ends_with("/version.txt");
}

// Two ways the server can fail: a host that refuses connections, and one that accepts and then
// closes at once. Each must bring a warning with Retry as default and Exit, naming the reason.
// Clicking the escape button ends the child with code 0.
TEST_F(OptionPageTest, AServerThatGivesNoAnswerOffersRetryAndExitInsteadOfTheQuestion) {
    // Takes every request and closes the connection without a word.
    const RawHttpServer silentDrop([](const RawHttpServer::Request&, RawHttpServer::Socket) {});
    struct Case {
        std::string name;
        std::string host;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"connection refused", refusingHost(), "the connection was refused"},
        {"connection dropped", silentDrop.host(), "the connection was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(record_.c_str());
        setServerHostForTests(c.host);
        qputenv(childVariable, "1");
        EXPECT_EXIT(
            {
                escapeBoxes(answer_, record_);
                openOptions();
            },
            testing::ExitedWithCode(0), "");
        qunsetenv(childVariable);
        EXPECT_EQ(readFile(record_),
                  "Vestrahold Demo Updater\nwarning\n&Retry (default) E&xit \n"
                  "The update server cannot be reached: " +
                      c.reason +
                      ".\n\nCheck that your internet connection works and that no firewall "
                      "blocks this program, then press Retry.");
    }
}

// The server ignores every request until up is set; counting the version requests shows that each
// Retry asks the server again.
TEST_F(OptionPageTest, RetryChecksTheServerAgainAndGoesOnOnceItAnswers) {
    std::atomic<bool> up{false};
    std::atomic<int> versionRequests{0};
    const RawHttpServer server(
        [&](const RawHttpServer::Request& request, RawHttpServer::Socket socket) {
            if (asksForVersion(request)) {
                ++versionRequests;
            }
            if (up) {
                answerRaw(socket, asksForVersion(request)
                                      ? std::optional<std::string>("Vsth Demo Updater Fixed\r\n")
                                      : std::nullopt);
            }
        });
    setServerHostForTests(server.host());
    int boxes = 0;
    answer_.setInterval(20);
    QObject::connect(&answer_, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        // The first retry finds the server still down, the second finds it back.
        if (++boxes == 2) {
            up = true;
        }
        // The default button is Retry, as the warnings recorded in the other tests show.
        box->defaultButton()->click();
    });
    answer_.start();
    openOptions();
    answer_.stop();
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(versionRequests, 3);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(readFile(installDir_ + "temp/version.txt"), "Vsth Demo Updater Fixed\r\n");
    for (const char* button : {"prev", "next", "exit"}) {
        EXPECT_TRUE(gui_->frame()->findChild<QPushButton*>(button)->isEnabled()) << button;
    }
}

// While the version request is held, the page shows the waiting label and a bar with maximum 0,
// which is how QProgressBar shows that it is busy. Once the server answers, the label is hidden
// again and the maximum is back at 100.
TEST_F(OptionPageTest, APageThatWaitsForTheServerSaysSoWithABusyBar) {
    std::atomic<bool> released{false};
    const RawHttpServer server(
        [&](const RawHttpServer::Request& request, RawHttpServer::Socket socket) {
            // A server that takes its time over the version file; bounded, should the test fail.
            for (int waited = 0; asksForVersion(request) && !released && waited < 2000; ++waited) {
                // At most 2000 waits of 10 ms, about 20 seconds, before the file is sent anyway.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            answerRaw(socket, asksForVersion(request)
                                  ? std::optional<std::string>("Vsth Demo Updater Fixed\r\n")
                                  : std::nullopt);
        });
    setServerHostForTests(server.host());
    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::make_unique<DirPage>());
    pages.push_back(std::make_unique<OptionPage>());
    gui_ = std::make_unique<TestGUI>(std::move(pages));
    ASSERT_TRUE(waitForBanners(*gui_));
    const auto* waiting = gui_->frame()->findChild<QLabel*>(QStringLiteral("waiting"));
    const auto* bar = gui_->frame()->findChild<QProgressBar*>();
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(bar, nullptr);
    // isVisibleTo the frame, so the check holds whether or not the window itself has been shown.
    EXPECT_FALSE(waiting->isVisibleTo(gui_->frame()));
    gui_->goNext();
    EXPECT_TRUE(waitUntil([&] { return waiting->isVisibleTo(gui_->frame()); }));
    EXPECT_EQ(waiting->text(), QStringLiteral("Contacting the update server\u2026"));
    EXPECT_EQ(bar->maximum(), 0) << "the bar does not show that the page is busy";
    released = true;
    ASSERT_TRUE(waitForPageWork(*gui_));
    EXPECT_FALSE(waiting->isVisibleTo(gui_->frame()));
    EXPECT_EQ(bar->maximum(), 100);
}

/// The options page of a build that trusts a studio's key, and a server with a signed release.
class SignedOptionPageTest : public OptionPageTest {
  protected:
    // A new key pair under the temporary home becomes the trusted key, so signatures made with it
    // verify and others do not. The version file is published again with this fixture's version_.
    // The manifest and its signature are served on their own paths, and an empty manifest_ gets
    // status 404.
    void SetUp() override {
        OptionPageTest::SetUp();
        const std::string keys = home_.path().toStdString() + "/keys";
        studio_.emplace(keys + "/studio");
        setTrustedKeyForTests(studio_->publicKey());
        publishVersion(version_);
        server_.server().Get("/qzr/downloads_public/updater/release.manifest",
                             [this](const httplib::Request&, httplib::Response& response) {
                                 if (manifest_.empty()) {
                                     response.status = 404;
                                 }
                                 response.set_content(manifest_, "text/plain");
                             });
        server_.server().Get("/qzr/downloads_public/updater/release.manifest.minisig",
                             [this](const httplib::Request&, httplib::Response& response) {
                                 response.set_content(signature_, "text/plain");
                             });
    }
    // The trusted key is global, so it is cleared for the tests that follow.
    void TearDown() override { setTrustedKeyForTests(""); }

    /// Publishes a release of the version file signed by `keys` with time stamp `stamp`.
    void publishRelease(const MinisignKeyPair& keys, std::int64_t stamp) {
        const std::string serverDir = home_.path().toStdString() + "/server";
        QDir().mkpath(QString::fromStdString(serverDir));
        manifest_ = std::string(ReleaseManifest::header) + "\nfile " +
                    std::to_string(version_.size()) + " " + sha256Hex(version_) + " version.txt\n";
        writeFile(serverDir + "/release.manifest", manifest_);
        signature_ =
            keys.sign(serverDir + "/release.manifest",
                      {"-t", "timestamp:" + std::to_string(stamp) + "\tfile:release.manifest"});
    }
    // Writes the stamp of a release accepted earlier: a manifest stamped lower is refused, and a
    // higher one replaces it.
    void acceptedBefore(std::int64_t stamp) const {
        QDir().mkpath(QString::fromStdString(installDir_ + "Installer"));
        writeFile(installDir_ + "Installer/releasestamp.txt", std::to_string(stamp) + "\n");
    }

    /// Opens the options page in a child process that must end after a refusal naming
    /// `reason` in a dialog and in the error log, having fetched nothing else.
    void expectRefusal(const std::string& reason) {
        // The child must exit with code 1. While the box is open, the callback records the box's
        // icon and text, the error log's content and whether the version file exists yet, then
        // clicks Ok.
        qputenv(childVariable, "1");
        EXPECT_EXIT(
            {
                answer_.setInterval(20);
                QObject::connect(&answer_, &QTimer::timeout, [this] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box != nullptr) {
                        std::ofstream(record_, std::ios::binary)
                            << (box->icon() == QMessageBox::Critical ? "critical" : "other") << "\n"
                            << box->text().toStdString() << "\nlog: "
                            << readFile(installDir_ + "Installer/installer_error.log.txt")
                            << "\nversion file: "
                            << QFile::exists(
                                   QString::fromStdString(installDir_ + "temp/version.txt"));
                        box->button(QMessageBox::Ok)->click();
                    }
                });
                answer_.start();
                openOptions();
            },
            testing::ExitedWithCode(1), "");
        qunsetenv(childVariable);
        const std::string shown = readFile(record_);
        // The reason must appear in the box's text and again from the log part of the record
        // onward.
        EXPECT_TRUE(shown.starts_with("critical\nThe update on the server could not be verified"))
            << shown;
        const std::size_t log = shown.find("\nlog: ");
        ASSERT_NE(log, std::string::npos) << shown;
        EXPECT_NE(shown.find(reason), std::string::npos) << shown;
        EXPECT_NE(shown.find(reason, log), std::string::npos) << shown;
        // Nothing of the server was used: not even the version file was fetched.
        EXPECT_TRUE(shown.ends_with("\nversion file: 0")) << shown;
    }

    const std::string version_ = "Vsth Demo Updater Fixed\r\n";
    std::optional<MinisignKeyPair> studio_;
    std::string manifest_;
    std::string signature_;
};

// A stamp of 4000 over an accepted 3000 is taken: the run gets a release, and the stored stamp
// becomes 4000. Only four characters are compared, which leaves out the line end.
TEST_F(SignedOptionPageTest, AReleaseSignedByTheStudioGoesOnAndKeepsItsTimeStamp) {
    publishRelease(*studio_, 4000);
    acceptedBefore(3000);
    openOptions();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(gui_->run().release(), nullptr);
    EXPECT_EQ(readFile(installDir_ + "temp/version.txt"), version_);
    EXPECT_EQ(readFile(installDir_ + "Installer/releasestamp.txt").substr(0, 4), "4000");
}

// A 404 for the manifest brings the Retry warning, not a refusal. The callback publishes a signed
// release before pressing Retry, so the second check verifies and the page goes on.
TEST_F(SignedOptionPageTest, NoManifestIsNoRefusalButOffersRetryUntilTheReleaseIsThere) {
    std::string shown;
    answer_.setInterval(20);
    QObject::connect(&answer_, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = shownBox(*box);
            publishRelease(*studio_, 4000);
            box->defaultButton()->click();
        }
    });
    answer_.start();
    openOptions();
    answer_.stop();
    EXPECT_EQ(shown,
              "Vestrahold Demo Updater\nwarning\n&Retry (default) E&xit \n"
              "The update server did not send the release that this updater checks before it "
              "installs anything: the server did not send it (404).\n\nThe studio may be "
              "publishing an update: press Retry in a while.");
    EXPECT_NE(gui_->run().release(), nullptr);
    EXPECT_EQ(readFile(installDir_ + "temp/version.txt"), version_);
}

// With a trusted key set, an unreachable server still brings the Retry warning; the escape button
// ends the child with code 0, not the refusal's code 1.
TEST_F(SignedOptionPageTest, AServerThatGivesNoAnswerIsNoRefusal) {
    setServerHostForTests(refusingHost());
    qputenv(childVariable, "1");
    EXPECT_EXIT(
        {
            escapeBoxes(answer_, record_);
            openOptions();
        },
        testing::ExitedWithCode(0), "");
    qunsetenv(childVariable);
    const std::string shown = readFile(record_);
    EXPECT_NE(shown.find("\nThe update server cannot be reached: the connection was refused."),
              std::string::npos)
        << shown;
}

// Signed with a key other than the trusted one.
TEST_F(SignedOptionPageTest, AManifestSignedWithAnotherKeyEndsTheRun) {
    const MinisignKeyPair other(home_.path().toStdString() + "/keys/other");
    publishRelease(other, 2000);
    expectRefusal("key");
}

TEST_F(SignedOptionPageTest, AManifestWithoutSignatureEndsTheRun) {
    publishRelease(*studio_, 2000);
    // The signature file is served empty.
    signature_.clear();
    expectRefusal("signature");
}

TEST_F(SignedOptionPageTest, AManifestChangedAfterSigningEndsTheRun) {
    publishRelease(*studio_, 2000);
    // A line added after signing, so the signature no longer matches the bytes served.
    manifest_ += "file 1 " + sha256Hex("x") + " extra.dll\n";
    expectRefusal("signature");
}

TEST_F(SignedOptionPageTest, AReleaseOlderThanOneAcceptedBeforeEndsTheRun) {
    publishRelease(*studio_, 2000);
    // Stamp 2000 is below the accepted 3000.
    acceptedBefore(3000);
    expectRefusal("older");
}

// routeFailuresToErrorLog installs a Qt message handler whose line reaches the error stream as "Qt
// warning: " plus the message and CR LF. The handler is removed afterwards so that later tests are
// not routed.
TEST(FailureRouting, QtMessagesReachTheErrorLog) {
    const CapturedStderr errors;
    routeFailuresToErrorLog();
    qWarning("the style is missing");
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(errors.text(), "Qt warning: the style is missing\r\n");
}

TEST(FailureRouting, UncaughtFailuresReachTheErrorLog) {
    // The exception leaves a worker thread, which ends the process. The child must write "Uncaught
    // failure:" and then, on a later line, the exception's type and message.
    EXPECT_DEATH(
        {
            routeFailuresToErrorLog();
            std::thread([] { throw std::runtime_error("lost on a worker"); }).join();
        },
        "Uncaught failure:\r\n.*runtime_error: lost on a worker");
}

}  // namespace
