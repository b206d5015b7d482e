#include "gui/ExitPage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/InstallTimeStamp.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/TextAreaView.h"
#include "support/CapturedOutput.h"
#include "support/FrameWait.h"
#include "support/PathSeparator.h"
#include "support/QtWait.h"
#include "support/TestFiles.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

const std::string sentence =
    "In case you ever need to re-read this information, it has been saved as ";

/// What one arrival on the exit page left behind.
struct Arrival {
    std::string area;      // the install-notes area's text
    std::string fileName;  // the one install-notes file in the working folder
    std::string fileBytes;
    std::set<std::string> stamps;  // every stamp of the time the arrival took
};

/// A wizard of the directory page and the exit page over a home folder of its own, and a
/// server that publishes an end-note file, or none.
class ExitPageTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The directory page offers a folder under the home folder.
        qputenv("HOME", home_.path().toUtf8());
        // As the closing page names it: the install directory, "Installer" and a separator.
        workdir_ =
            home_.path().toStdString() + "/Games/Vsth/Demo/Installer" + std::string(pathSeparator);
        QDir().mkpath(QString::fromStdString(workdir_));
        setServerHostForTests(server_.host());
        server_.server().Get("/qzr/downloads_public/updater/endnote.txt",
                             [this](const httplib::Request&, httplib::Response& response) {
                                 const std::scoped_lock lock(endnoteLock_);
                                 if (endnote_) {
                                     response.set_content(*endnote_, "text/plain");
                                 } else {
                                     response.status = 404;
                                 }
                             });
    }

    void TearDown() override { gui_.reset(); }

    void publish(std::optional<std::string> endnote) {
        const std::scoped_lock lock(endnoteLock_);
        endnote_ = std::move(endnote);
    }

    /// Starts the wizard afresh, with no earlier files in the working folder, and goes on to the
    /// exit page with `notes` in the install-notes area.
    Arrival arrive(const std::string& notes) {
        gui_.reset();
        QDir work(QString::fromStdString(workdir_));
        for (const QString& name : work.entryList(QDir::Files)) {
            work.remove(name);
        }
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::make_unique<DirPage>());
        pages.push_back(std::make_unique<ExitPage>());
        const CapturedStderr quiet;  // banners and a missing end note are logged
        gui_ = std::make_unique<TestGUI>(std::move(pages));
        EXPECT_TRUE(waitForBanners(*gui_));
        gui_->run().notes().setText(notes);

        Arrival arrival;
        using std::chrono::floor;
        using std::chrono::milliseconds;
        const auto before = floor<milliseconds>(std::chrono::system_clock::now());
        gui_->goNext();
        const auto after = floor<milliseconds>(std::chrono::system_clock::now());
        EXPECT_TRUE(waitForPageWork(*gui_));
        for (auto moment = before; moment <= after; moment += milliseconds(1)) {
            arrival.stamps.insert(installTimeStamp(moment));
        }

        arrival.area = gui_->run().notes().text();
        const QStringList saved = work.entryList({QStringLiteral("install_notes_*")}, QDir::Files);
        if (saved.size() == 1) {
            arrival.fileName = saved.first().toStdString();
            arrival.fileBytes = readFile(workdir_ + arrival.fileName);
        }
        return arrival;
    }

    QTemporaryDir home_;
    std::string workdir_;
    TestHttpServer server_;
    std::mutex endnoteLock_;
    std::optional<std::string> endnote_;
    std::unique_ptr<InstallerGUI> gui_;
};

TEST_F(ExitPageTest, EndNotesGoBeforeTheInstallNotesInTheAreaAndTheSavedFile) {
    struct Case {
        const char* name;
        std::optional<std::string> endnote;  // none: the server has no end-note file
        std::string notes;
        std::string combined;
    };
    const std::vector<Case> cases = {
        {"lines trimmed, the inner empty line kept", "  Hello  \r\n\r\nWorld\r\n", "",
         "Hello\n\nWorld\n\n\n\n"},
        {"blank lines at the end dropped", "  Hello  \r\n\r\nWorld\r\n \t\r\n\r\n\n\r\n", "",
         "Hello\n\nWorld\n\n\n\n"},
        {"CR and LF line ends, no final one", "Hello\rthere\n\n\tWorld", "",
         "Hello\nthere\n\nWorld\n\n\n\n"},
        {"no end-note file", std::nullopt, "Core: installed\n", "\n\n\nCore: installed\n"},
        {"an empty end-note file", "", "", "\n\n\n"},
        {"only blank lines", " \r\n\t\r\n", "", "\n\n\n"},
        {"install notes without a final line feed", "Thanks\r\n", "Core: installed\nMaps: failed",
         "Thanks\n\n\n\nCore: installed\nMaps: failed"},
        {"the code page both ways", "Caf\xE9\r\n",
         "\xC3\x9C"
         "ber\n",
         "Caf\xC3\xA9\n\n\n\n\xC3\x9C"
         "ber\n"},
    };
    const std::regex fileName(
        R"(install_notes_\d{4,}_\d\d_\d\d_\d\d_\d\d_\d\d_(0|[1-9]\d{0,2})\.txt)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.endnote);
        const Arrival arrival = arrive(c.notes);
        ASSERT_FALSE(arrival.fileName.empty());
        EXPECT_TRUE(std::regex_match(arrival.fileName, fileName)) << arrival.fileName;
        EXPECT_EQ(arrival.area, c.combined + sentence + workdir_ + arrival.fileName);
        // Windows-1252 on disk; these texts keep to its Latin-1 part. Bare LF inside, CR LF last.
        EXPECT_EQ(arrival.fileBytes,
                  QString::fromStdString(c.combined).toLatin1().toStdString() + "\r\n");
    }
}

TEST_F(ExitPageTest, AfterArrivalOnlyExitIsLeftAndTheViewShowsTheNotes) {
    publish("See you\r\n");
    const Arrival arrival = arrive("Core: installed\n");

    EXPECT_FALSE(gui_->frame()->findChild<QPushButton*>("prev")->isEnabled());
    EXPECT_FALSE(gui_->frame()->findChild<QPushButton*>("next")->isEnabled());
    EXPECT_TRUE(gui_->frame()->findChild<QPushButton*>("exit")->isEnabled());

    // The file is named after the moment of arrival, on the fixed zone's clock.
    const std::string stamp =
        arrival.fileName.substr(std::string("install_notes_").size(),
                                arrival.fileName.size() - std::string("install_notes_.txt").size());
    EXPECT_EQ(arrival.stamps.count(stamp), 1U) << arrival.fileName;
    EXPECT_EQ(readFile(workdir_ + "endnote.txt"), "See you\r\n");

    auto* view = gui_->frame()->findChild<TextAreaView*>(QStringLiteral("installnotes"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(waitUntil([&] { return view->toPlainText().toStdString() == arrival.area; }))
        << view->toPlainText().toStdString();
}

}  // namespace
