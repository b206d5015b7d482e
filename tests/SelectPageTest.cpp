#include "gui/SelectPage.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunContext.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/InstallerSection.h"
#include "gui/OptionPage.h"
#include "support/CapturedOutput.h"
#include "support/FrameWait.h"
#include "support/QtWait.h"
#include "support/ReleaseManifest.h"
#include "support/TestFiles.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of a captured stream.
Lines linesOf(const CapturedOutput& output) {
    std::istringstream text(output.text());
    Lines lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

const std::string updaterPath = "/qzr/downloads_public/updater/";

// Two section files of two levels each, and a tree of three levels with a second top-level
// section.
const std::string coreFile =
    "NAME\nCore\nDESC\nThe game\nENDDESC\nVERSION\n1.0\n"
    "NAME\nMaps\nDESC\nENDDESC\nVERSION\n1.0\nEND\n"
    "END\n";
const std::string extrasFile =
    "NAME\nExtras\n\nVERSION\n2.0\n"
    "NAME\nMusic\n\nVERSION\n2.0\nEND\n"
    "END\n";
const std::string gameFile =
    "NAME\nGame\nDESC\nENDDESC\nVERSION\n1\n"
    "NAME\nMaps\nDESC\nENDDESC\nVERSION\n1\n"
    "NAME\nArena\nDESC\nENDDESC\nVERSION\n1\nEND\n"
    "NAME\nDesert\nDESC\nENDDESC\nVERSION\n1\nEND\n"
    "END\n"
    "NAME\nMusic\nDESC\nENDDESC\nVERSION\n1\nEND\n"
    "END\n"
    "NAME\nTools\nDESC\nENDDESC\nVERSION\n1\nEND\n";

/// A home folder holding the install directory with its working and temporary folders, a
/// loopback server that publishes the updater's files and notes every request, and a wizard
/// of the directory, options and selection pages, showing the selection page.
class Updater {
  public:
    Updater() {
        if (!home_.isValid()) {
            throw std::runtime_error("no temporary home folder");
        }
        // The directory page offers a folder under the home folder.
        qputenv("HOME", home_.path().toUtf8());
        instdir_ = home_.path().toStdString() + "/Games/Vsth/Demo/";
        QDir().mkpath(QString::fromStdString(instdir_ + "Installer"));
        QDir().mkpath(QString::fromStdString(instdir_ + "temp"));
        setServerHostForTests(server_.host());
        server_.server().set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& /*response*/) {
                const std::scoped_lock lock(requestLock_);
                requests_.push_back(request.path);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    ~Updater() { InstallerSection::versiontrack(nullptr); }
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    /// The address of a file in the updater's folder on the server.
    std::string url(const std::string& name) const {
        return "http://" + server_.host() + updaterPath + name;
    }
    void publish(const std::string& name, const std::string& text) {
        server_.serve(updaterPath + name, crlf(text), "text/plain");
    }

    void open() {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::make_unique<DirPage>());
        pages.push_back(std::make_unique<OptionPage>());
        pages.push_back(std::make_unique<SelectPage>());
        gui_ = std::make_unique<TestGUI>(std::move(pages));
        // Their requests must not mix with the page's.
        EXPECT_TRUE(waitForBanners(*gui_));
        page_ = gui_->getPage<SelectPage>();
        // Shown without activating the options page on the way.
        gui_->frame()->findChild<QStackedWidget*>()->setCurrentWidget(page_->getPanel());
    }

    void option(const QString& label, bool on) const {
        for (QCheckBox* box : gui_->getPage<OptionPage>()->getPanel()->findChildren<QCheckBox*>()) {
            // The label without its mnemonic's marker.
            if (QString(box->text()).remove(u'&') == label) {
                box->setChecked(on);
                return;
            }
        }
        throw std::runtime_error("no option " + label.toStdString());
    }

    void activate() {
        {
            const std::scoped_lock lock(requestLock_);
            requests_.clear();
        }
        page_->activatePage();
        EXPECT_TRUE(waitForPageWork(*gui_));
    }

    SelectPage& page() const { return *page_; }
    RunContext& run() const { return gui_->run(); }
    const std::string& instdir() const { return instdir_; }
    std::string homePath() const { return home_.path().toStdString(); }

    /// The requests since the last activation, without the updater's folder.
    /// The paths asked for: the section list first, then the section files, which are asked
    /// for several at a time, in the list's order (they may reach the server in another).
    Lines requests() const {
        const std::scoped_lock lock(requestLock_);
        Lines paths;
        for (const std::string& path : requests_) {
            paths.push_back(path.starts_with(updaterPath) ? path.substr(updaterPath.size()) : path);
        }
        const auto files = std::find(paths.begin(), paths.end(), "filenames.txt");
        std::sort(files == paths.end() ? paths.begin() : files + 1, paths.end());
        return paths;
    }

    /// The check boxes of the rows, from the top.
    std::vector<QCheckBox*> boxes() const {
        auto* rows = qobject_cast<QGridLayout*>(
            page_->getPanel()->findChild<QWidget*>(QStringLiteral("sectionspanel"))->layout());
        std::vector<QCheckBox*> found;
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (QLayoutItem* item = rows->itemAtPosition(row, 0)) {
                found.push_back(item->widget()->findChild<QCheckBox*>());
            }
        }
        return found;
    }
    Lines rowNames() const {
        Lines names;
        for (const QCheckBox* box : boxes()) {
            names.push_back(box->text().toStdString());
        }
        return names;
    }
    /// The sections, each after one ">" per ancestor.
    Lines tree() const {
        Lines lines;
        for (const auto& section : page_->getSections()) {
            lines.push_back(std::string(section->numParents(), '>') + section->name());
        }
        return lines;
    }
    Lines checked() const {
        Lines names;
        for (const auto& section : page_->getSections()) {
            if (section->isSelected()) {
                names.push_back(section->name());
            }
        }
        return names;
    }
    /// Prev, Next and Exit.
    std::vector<bool> buttons() const {
        std::vector<bool> on;
        for (const char* name : {"prev", "next", "exit"}) {
            on.push_back(
                gui_->frame()->findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled());
        }
        return on;
    }

    /// A click of the user on the box of a row, as the page shows it.
    static void click(QCheckBox* box) {
        ASSERT_TRUE(waitUntil([box] { return box->isVisible() && box->width() > 0; }));
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    }

  private:
    QTemporaryDir home_;
    TestHttpServer server_;
    mutable std::mutex requestLock_;
    Lines requests_;
    std::string instdir_;
    std::unique_ptr<InstallerGUI> gui_;
    SelectPage* page_ = nullptr;
};

const std::vector<bool> allEnabled{true, true, true};

TEST(SelectPageFileName, TheTextAfterTheLastSlash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://host/a/core.txt", "core.txt"},
        {"core.txt", "core.txt"},
        {"http://host/a/", ""},
        {"http://host/x/..", ".."},
        {"http://host/a\\b", "a\\b"},
        {"", ""},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(SelectPage::getFileName(url), name) << url;
    }
}

TEST(SelectPageList, EntriesBecomeRowsInListOrder) {
    struct Case {
        const char* name;
        bool serverUp;
        // "@" stands for the address of the updater's folder on the server.
        std::string list;
        Lines requests;  // after filenames.txt
        Lines tree;
        Lines logged;
    };
    const Lines both = {"Core", ">Maps", "Extras", ">Music"};
    // Entries that yield nothing, in the middle, cost the others nothing.
    const std::vector<Case> cases = {
        {"two files, then empty lines",
         true,
         "@core.txt\n@extras.txt\n\n\n",
         {"core.txt", "extras.txt"},
         both,
         {}},
        {"padded entries",
         true,
         "  @core.txt\t\n\t @extras.txt \n",
         {"core.txt", "extras.txt"},
         both,
         {}},
        {"no slash: not an address, an empty copy",
         true,
         "@core.txt\nother.txt\n@extras.txt\n",
         {"core.txt", "extras.txt"},
         both,
         {"Section file: other.txt (from \"other.txt\")"}},
        {"missing on the server",
         true,
         "@core.txt\n@none.txt\n@extras.txt\n",
         {"core.txt", "none.txt", "extras.txt"},
         both,
         {"Section file: none.txt (from \"@none.txt\")"}},
        {"names that leave the working folder",
         true,
         "@core.txt\n@x/..\n..\n.\n@x/.\n@a\\b\n@\n\n@extras.txt\n",
         {"core.txt", "extras.txt"},
         both,
         {"Section list: the entry \"@x/..\"", "Section list: the entry \"..\"",
          "Section list: the entry \".\"", "Section list: the entry \"@x/.\"",
          R"(Section list: the entry "@a\b")", "Section list: the entry \"@\"",
          "Section list: the entry \"\""}},
        {"empty list", true, "", {}, {}, {}},
        {"no server", false, "@core.txt\n", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater updater;
        const auto expand = [&updater](std::string text) {
            for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) {
                text.replace(at, 1, updater.url(""));
            }
            return text;
        };
        updater.publish("filenames.txt", expand(c.list));
        updater.publish("core.txt", coreFile);
        updater.publish("extras.txt", extrasFile);
        if (!c.serverUp) {
            setServerHostForTests(refusingHost());
        }
        updater.open();
        const CapturedStderr errors;
        updater.activate();

        Lines requests = c.requests;
        std::sort(requests.begin(), requests.end());
        if (c.serverUp) {
            requests.insert(requests.begin(), "filenames.txt");
        }
        EXPECT_EQ(updater.requests(), requests);
        EXPECT_EQ(updater.tree(), c.tree);
        Lines names;
        for (const std::string& line : c.tree) {
            names.push_back(line.substr(line.find_first_not_of('>')));
        }
        EXPECT_EQ(updater.rowNames(), names);
        EXPECT_EQ(updater.buttons(), allEnabled);

        // One line for each entry left out, naming it: the list's entries that are refused,
        // the files that hold nothing.
        const std::string log = errors.text();
        for (const std::string& expected : c.logged) {
            EXPECT_NE(log.find(expand(expected)), std::string::npos) << expected << "\n" << log;
        }
        std::size_t leftOut = 0;
        for (std::size_t at = 0; (at = log.find("left out", at)) != std::string::npos; ++at) {
            ++leftOut;
        }
        EXPECT_EQ(leftOut, c.logged.size()) << log;
        // Every fetched file went into the working folder under its own name, and nothing
        // anywhere else but the versions record.
        for (const std::string& fetched : c.requests) {
            if (fetched == "core.txt" || fetched == "extras.txt") {
                EXPECT_EQ(readFile(updater.instdir() + "Installer/" + fetched),
                          crlf(fetched == "core.txt" ? coreFile : extrasFile));
            }
        }
        QDirIterator files(QString::fromStdString(updater.homePath()), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const std::string path = files.next().toStdString();
            EXPECT_TRUE(path.starts_with(updater.instdir() + "Installer/") ||
                        path == updater.instdir() + "temp/installedversions.txt")
                << path;
        }
    }
}

TEST(SelectPageActivation, EveryActivationStartsOver) {
    Updater updater;
    updater.publish("filenames.txt", updater.url("core.txt") + "\n" + updater.url("extras.txt"));
    updater.publish("core.txt", coreFile);
    updater.publish("extras.txt", extrasFile);
    // Core is up to date, so each activation carries its record over.
    std::ofstream(updater.instdir() + "Installer/installedversions.txt", std::ios::binary)
        << crlf("NAME\nCore\nVERSION\n1.0\n");
    const std::string record = updater.instdir() + "temp/installedversions.txt";
    std::ofstream(record, std::ios::binary) << "NAME\nOld\nVERSION\n0\r\n";
    updater.open();

    updater.activate();
    ASSERT_EQ(updater.rowNames(), (Lines{"Core", "Maps", "Extras", "Music"}));
    const QPointer<QCheckBox> oldMaps = updater.boxes()[1];
    const std::weak_ptr<InstallerSection> oldCore = updater.page().getSections()[0];
    Updater::click(oldMaps);
    EXPECT_EQ(updater.checked(), (Lines{"Core", "Extras", "Music"}));

    updater.activate();
    EXPECT_EQ(updater.rowNames(), (Lines{"Core", "Maps", "Extras", "Music"}));
    EXPECT_EQ(updater.requests(), (Lines{"filenames.txt", "core.txt", "extras.txt"}));
    EXPECT_TRUE(oldMaps.isNull());
    // The sections are new objects: the old ones are gone (an address may be taken again).
    EXPECT_TRUE(oldCore.expired());
    EXPECT_EQ(updater.checked(), (Lines{"Core", "Maps", "Extras", "Music"}));
    EXPECT_EQ(readFile(record), "NAME\nCore\nVERSION\n1.0\r\n");
    EXPECT_EQ(updater.buttons(), allEnabled);
}

TEST(SelectPageActivation, TheOptionsReachTheSections) {
    Updater updater;
    updater.publish("filenames.txt", updater.url("core.txt"));
    updater.publish("core.txt", coreFile);
    std::ofstream(updater.instdir() + "Installer/installedversions.txt", std::ios::binary)
        << crlf("NAME\nCore\nVERSION\n1.0\n");
    updater.open();
    struct Case {
        bool autoSelect;
        bool installedonly;
        Lines checked;
        Lines enabled;
    };
    // Core is up to date, Maps not installed.
    const std::vector<Case> cases = {
        {false, false, {"Core"}, {"Maps"}},
        {true, false, {"Core", "Maps"}, {"Maps"}},
        {false, true, {"Core"}, {}},
        {true, true, {"Core"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "auto " << c.autoSelect << ", installed only " << c.installedonly);
        updater.option(QStringLiteral("Say Yes To All"), c.autoSelect);
        updater.option(QStringLiteral("Update Installed Sections Only"), c.installedonly);
        updater.activate();
        EXPECT_EQ(updater.checked(), c.checked);
        Lines enabled;
        for (const QCheckBox* box : updater.boxes()) {
            if (box->isEnabled()) {
                enabled.push_back(box->text().toStdString());
            }
        }
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(SelectPagePlan, RowsSayWhatWillHappenAndTheTotalFollowsTheTicks) {
    Updater updater;
    updater.publish("filenames.txt", updater.url("core.txt"));
    updater.publish("core.txt", "NAME\nCore\nFOLDER\nData\nURL\n" + updater.url("files/") +
                                    "\ncore.bin\nVERSION\n1.1\n"
                                    "NAME\nMaps\nVERSION\n1.0\nEND\n"
                                    "NAME\nVoices\nFOLDER\nData\nURL\n" +
                                    updater.url("files/") + "\nvoices.bin\nVERSION\n1\nEND\nEND\n");
    std::ofstream(updater.instdir() + "Installer/installedversions.txt", std::ios::binary)
        << crlf("NAME\nCore\nVERSION\n1.0\nNAME\nMaps\nVERSION\n1.0\n");
    updater.open();
    const auto shown = [&updater](const char* name) {
        const auto* line = updater.page().getPanel()->findChild<QLabel*>(QString::fromLatin1(name));
        return line->isVisibleTo(updater.page().getPanel()) ? line->text().toStdString()
                                                            : std::string();
    };
    const auto rows = [&updater] {
        Lines plans;
        for (const QCheckBox* box : updater.boxes()) {
            const auto* plan = box->parentWidget()->findChild<QLabel*>(QStringLiteral("plan"));
            plans.push_back(box->text().toStdString() + ": " + plan->text().toStdString() + " | " +
                            box->accessibleDescription().toStdString());
        }
        return plans;
    };
    const std::string free = " Free on the install folder's disk: ";
    struct Case {
        const char* what;
        std::int64_t voicesSize;  // in the release; -1: no release
        Lines rows;
        std::string total;
        bool warning;
    };
    const std::vector<Case> cases = {
        {"an unsigned build: no sizes",
         -1,
         {"Core: update 1.0 \u2192 1.1 | Level 1; update 1.0 \u2192 1.1",
          "Maps: up to date | Level 2, in Core; up to date", "Voices: new | Level 2, in Core; new"},
         "Ticked: 2 sections to install; the sizes are known only as the files arrive.",
         false},
        {"a signed release",
         5000,
         {"Core: update 1.0 \u2192 1.1, 2.93 KB | Level 1; update 1.0 \u2192 1.1, 2.93 KB",
          "Maps: up to date | Level 2, in Core; up to date",
          "Voices: new, 4.88 KB | Level 2, in Core; new, 4.88 KB"},
         "Ticked: 2 sections to install, 7.81 KB to download, 7.81 KB on disk.",
         false},
        {"a release larger than any disk",
         std::int64_t{1} << 49,
         {"Core: update 1.0 \u2192 1.1, 2.93 KB | Level 1; update 1.0 \u2192 1.1, 2.93 KB",
          "Maps: up to date | Level 2, in Core; up to date",
          "Voices: new, 512 TB | Level 2, in Core; new, 512 TB"},
         "Ticked: 2 sections to install, 512 TB to download, 512 TB on disk.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string listed = std::string(ReleaseManifest::header) + "\nfile 3000 " +
                             std::string(64, 'a') +
                             " qzr/downloads_public/updater/files/core.bin\n";
        if (c.voicesSize >= 0) {
            listed += "file " + std::to_string(c.voicesSize) + " " + std::string(64, 'a') +
                      " qzr/downloads_public/updater/files/voices.bin\n";
        }
        // The release as the options page leaves it in a signed build; none in an unsigned one.
        const std::string server = updater.url("").substr(0, updater.url("").find("/qzr") + 1);
        updater.run().release(
            c.voicesSize >= 0 ? std::make_shared<const ReleaseManifest>(listed, server) : nullptr);
        updater.activate();
        EXPECT_EQ(rows(), c.rows);
        const std::string total = shown("total");
        EXPECT_TRUE(total.starts_with(c.total + free)) << total;
        EXPECT_EQ(!shown("spacewarning").empty(), c.warning) << shown("spacewarning");
    }
    // Unticking Core leaves nothing to install, and the warning goes.
    Updater::click(updater.boxes()[0]);
    EXPECT_TRUE(shown("total").starts_with("Nothing ticked needs installing." + free))
        << shown("total");
    EXPECT_EQ(shown("spacewarning"), "");
    updater.run().release(nullptr);
}

/// The selection page over the given section files, every box checked where the options allow.
class SelectPageClicks : public testing::Test {
  protected:
    void show(const Lines& files) {
        std::string list;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            updater_.publish(name, files[i]);
            list += updater_.url(name) + "\n";
        }
        updater_.publish("filenames.txt", list);
        updater_.open();
        updater_.activate();
    }

    QCheckBox* box(const std::string& name, int which = 0) const {
        for (QCheckBox* box : updater_.boxes()) {
            if (box->text().toStdString() == name && which-- == 0) {
                return box;
            }
        }
        throw std::runtime_error("no row " + name);
    }

    /// Clicks the box and gives what the page wrote to the standard output meanwhile.
    Lines click(const std::string& name, int which = 0) const {
        QCheckBox* target = box(name, which);
        const CapturedStdout output;
        Updater::click(target);
        return linesOf(output);
    }

    Updater updater_;
};

TEST_F(SelectPageClicks, TheTreeStaysConsistent) {
    // Music is up to date: its box is disabled, and still unchecked with its parent.
    std::ofstream(updater_.instdir() + "Installer/installedversions.txt", std::ios::binary)
        << crlf("NAME\nMusic\nVERSION\n1\n");
    show({gameFile});
    ASSERT_EQ(updater_.tree(), (Lines{"Game", ">Maps", ">>Arena", ">>Desert", ">Music", "Tools"}));
    ASSERT_FALSE(box("Music")->isEnabled());

    struct Step {
        const char* click;
        Lines output;
        Lines checked;
    };
    const std::vector<Step> steps = {
        // Unchecking: the whole subtree, depth first, each level in list order.
        {"Game", {"Game", "Maps", "Arena", "Desert", "Music"}, {"Tools"}},
        // Checking a parent leaves its children.
        {"Game", {"Game"}, {"Game", "Tools"}},
        // Checking under an unchecked parent is undone.
        {"Arena", {"Arena"}, {"Game", "Tools"}},
        {"Maps", {"Maps"}, {"Game", "Maps", "Tools"}},
        {"Arena", {"Arena"}, {"Game", "Maps", "Arena", "Tools"}},
        // Every child is written, whatever its box showed.
        {"Maps", {"Maps", "Arena", "Desert"}, {"Game", "Tools"}},
        // A disabled box ignores the user.
        {"Music", {}, {"Game", "Tools"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click);
        EXPECT_EQ(click(step.click), step.output);
        EXPECT_EQ(updater_.checked(), step.checked);
    }
    for (const auto& section : updater_.page().getSections()) {
        EXPECT_EQ(box(section->name())->isChecked(), section->isSelected()) << section->name();
    }
}

TEST_F(SelectPageClicks, OfTwoSectionsOfOneNameTheLaterCounts) {
    show({"NAME\nDup\nDESC\nENDDESC\nVERSION\n1\nNAME\nA\nDESC\nENDDESC\nVERSION\n1\nEND\nEND\n",
          "NAME\nDup\nDESC\nENDDESC\nVERSION\n1\nNAME\nB\nDESC\nENDDESC\nVERSION\n1\nEND\nEND\n"});
    ASSERT_EQ(updater_.tree(), (Lines{"Dup", ">A", "Dup", ">B"}));

    // The later Dup is still checked: nothing below the earlier one changes.
    EXPECT_EQ(click("Dup", 0), (Lines{"Dup"}));
    EXPECT_EQ(updater_.checked(), (Lines{"A", "Dup", "B"}));
    // Children are found by their parent's name: both go.
    EXPECT_EQ(click("Dup", 1), (Lines{"Dup", "A", "B"}));
    EXPECT_EQ(updater_.checked(), Lines{});
}

TEST_F(SelectPageClicks, ASectionNamedLikeItsAncestorEndsTheWalk) {
    // Inside one file the inner X is found again at the outer one, so the file reads as a
    // chain X, Y, X, Y, ... as deep as the parser follows.
    show(
        {"NAME\nX\nDESC\nENDDESC\nVERSION\n1\n"
         "NAME\nY\nDESC\nENDDESC\nVERSION\n1\n"
         "NAME\nX\nDESC\nENDDESC\nVERSION\n1\nEND\n"
         "END\n"
         "END\n"});
    const Lines tree = updater_.tree();
    ASSERT_GE(tree.size(), 3U);
    EXPECT_EQ(Lines(tree.begin(), tree.begin() + 3), (Lines{"X", ">Y", ">>X"}));

    const Lines output = click("X");
    EXPECT_EQ(updater_.checked(), Lines{});
    // Every section below the top is unchecked, and written, at least once.
    EXPECT_GE(output.size(), tree.size());
    // A click deep down, under unchecked sections, ends as well.
    CapturedStdout quiet;
    Updater::click(updater_.boxes().back());
    EXPECT_EQ(updater_.checked(), Lines{});
}

}  // namespace
