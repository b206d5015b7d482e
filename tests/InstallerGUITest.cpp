/*
 * Drives the installer window through TestGUI with small test pages and checks what a user meets:
 * the page on show and how often each page is activated, the states of Prev, Next and Exit, and
 * the lines printed for presses. It also covers run events and button changes sent from another
 * thread, banners fetched from a local HTTP server, focus and keyboard handling, accessible names
 * and fitting on the screen. Pages are made with new and handed to the GUI inside unique_ptrs,
 * while raw pointers kept beside it let a test read their counters and panels. The fixture points
 * the server host at a refusing host, so only tests that start a server reach one.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/KorvaneInstaller.h"
#include "engine/RunContext.h"
#include "gui/InstallerGUI.h"
#include "gui/InstallerSection.h"
#include "gui/IntroPage.h"
#include "gui/WizardPages.h"
#include "support/CapturedOutput.h"
#include "support/FrameWait.h"
#include "support/QtWait.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

// A page that counts its activations and, by default, enables all three buttons.
template <int Kind>
class CountingPage final : public InstallerPage {
  public:
    // Kind goes into the name, so the three instantiations are distinct page types with distinct
    // names. build() runs in the most derived constructor, where any virtual call it makes reaches
    // this class's overrides.
    CountingPage() : InstallerPage("CountingPage" + std::to_string(Kind)) { build(); }

    // Each activation raises the counter the tests read, then asks for Prev and Next as prevOn and
    // nextOn say, and always for Exit.
    void activatePage() override {
        ++activations;
        GUI()->enablePrev(prevOn);
        GUI()->enableNext(nextOn);
        GUI()->enableExit(true);
    }

    int activations = 0;
    bool prevOn = true;
    bool nextOn = true;

  protected:
    // An empty panel is enough, because the tests only compare its address with the stacked
    // widget's current card.
    std::unique_ptr<QWidget> createPage() override { return std::make_unique<QWidget>(); }
};

using First = CountingPage<1>;
using Second = CountingPage<2>;
using Third = CountingPage<3>;

// Three counting pages, kept visible to the test after the frame takes them.
struct Wizard {
    // first, second and third are default member initializers declared before gui, so they exist
    // before this body hands them over; the push order is the wizard's page order.
    Wizard() {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::unique_ptr<InstallerPage>(first));
        pages.push_back(std::unique_ptr<InstallerPage>(second));
        pages.push_back(std::unique_ptr<InstallerPage>(third));
        gui = std::make_unique<TestGUI>(std::move(pages));
    }

    // Buttons are found by object name, the same command word printed in the actionPerformed
    // lines.
    QPushButton* button(const char* command) const {
        return gui->frame()->findChild<QPushButton*>(QString::fromLatin1(command));
    }
    // Uses the frame's only QStackedWidget; its current widget is the panel of the page on show.
    QWidget* shownCard() const {
        return gui->frame()->findChild<QStackedWidget*>()->currentWidget();
    }
    std::vector<int> activations() const {
        return {first->activations, second->activations, third->activations};
    }

    // Owned by gui once the constructor has run; the pointer is only read while gui lives.
    First* first = new First;     // NOLINT(cppcoreguidelines-owning-memory): handed to the frame
    Second* second = new Second;  // NOLINT(cppcoreguidelines-owning-memory)
    Third* third = new Third;     // NOLINT(cppcoreguidelines-owning-memory)
    std::unique_ptr<InstallerGUI> gui;
};

class InstallerGUITest : public testing::Test {
  protected:
    // No banner server unless a test starts one.
    void SetUp() override { setServerHostForTests(refusingHost()); }
};

// Building the GUI alone shows the titled window and activates the first page exactly once, and
// every page is bound to the same InstallerGUI.
TEST_F(InstallerGUITest, OpensTitledWindowOnTheFirstPageActivatedOnce) {
    const Wizard wizard;
    EXPECT_TRUE(wizard.gui->frame()->isVisible());
    EXPECT_EQ(wizard.gui->frame()->windowTitle().toStdString(), KorvaneInstaller::name());
    EXPECT_EQ(wizard.shownCard(), wizard.first->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(wizard.first->GUI(), wizard.gui.get());
    EXPECT_EQ(wizard.third->GUI(), wizard.gui.get());
    EXPECT_NE(InstallerSection::progressbar(), nullptr);
}

// Trace: the counts start at 1,0,0 and Prev on the first page changes nothing. Two Next presses
// give 1,1,1, and a third Next on the last page neither moves nor activates again.
TEST_F(InstallerGUITest, NextOnTheLastAndPrevOnTheFirstPageDoNothing) {
    const Wizard wizard;
    wizard.button("prev")->click();
    EXPECT_EQ(wizard.shownCard(), wizard.first->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 0, 0}));

    wizard.button("next")->click();
    wizard.button("next")->click();
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 1, 1}));
    wizard.button("next")->click();
    EXPECT_EQ(wizard.shownCard(), wizard.third->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 1, 1}));
}

// Each page is activated whenever it is entered: the first page at start and on return gives 2,
// and the second page entered twice gives 2.
TEST_F(InstallerGUITest, PrevThenNextActivatesThePageLeftAgain) {
    const Wizard wizard;
    wizard.gui->goNext();
    wizard.gui->goPrev();
    EXPECT_EQ(wizard.shownCard(), wizard.first->getPanel());
    wizard.gui->goNext();
    EXPECT_EQ(wizard.shownCard(), wizard.second->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{2, 2, 0}));
}

// getPage looks up by exact type: CountingPage<4> and IntroPage are absent and give nullptr, and
// repeated lookups return one object.
TEST_F(InstallerGUITest, GetPageFindsTheSameObjectOfExactlyThatKind) {
    const Wizard wizard;
    EXPECT_EQ(wizard.gui->getPage<Second>(), wizard.second);
    EXPECT_EQ(wizard.gui->getPage<Second>(), wizard.gui->getPage<Second>());
    EXPECT_EQ(wizard.gui->getPage<IntroPage>(), nullptr);
    EXPECT_EQ(wizard.gui->getPage<CountingPage<4>>(), nullptr);
}

// refresh shows the current card again without calling activatePage, so the counts stay 1,1,0.
TEST_F(InstallerGUITest, RefreshShowsTheCurrentCardWithoutActivating) {
    const Wizard wizard;
    wizard.gui->goNext();
    wizard.gui->refresh();
    EXPECT_EQ(wizard.shownCard(), wizard.second->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 1, 0}));
}

// goNext is refused while Next is off, like a click on the disabled button; once Next is on, the
// next page is activated before goNext returns.
TEST_F(InstallerGUITest, GoNextFollowsTheStateOfTheNextButton) {
    const Wizard wizard;
    wizard.gui->enableNext(false);
    wizard.gui->goNext();
    EXPECT_EQ(wizard.shownCard(), wizard.first->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 0, 0}));

    wizard.gui->enableNext(true);
    wizard.gui->goNext();  // activates before it returns
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 1, 0}));
}

// EXPECT_EXIT runs the block in a child process because Exit ends the whole program, and status 0
// is required.
TEST_F(InstallerGUITest, ExitEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            const Wizard wizard;
            wizard.gui->goNext();
            wizard.button("exit")->click();
        },
        testing::ExitedWithCode(0), "");
}

// close() returning false means the close was refused; the short wait lets queued events run
// before visibility is checked again.
TEST_F(InstallerGUITest, CloseButtonLeavesTheWindowOpen) {
    const Wizard wizard;
    EXPECT_FALSE(wizard.gui->frame()->close());
    QTest::qWait(20);
    EXPECT_TRUE(wizard.gui->frame()->isVisible());
}

// Four lines, not five: Prev prints although nothing moves, the third Next on the last page prints
// too, and a click on the disabled Next emits nothing.
TEST_F(InstallerGUITest, EveryButtonPressPrintsItsActionLine) {
    const Wizard wizard;
    testing::internal::CaptureStdout();
    wizard.button("prev")->click();  // enabled by the test page, yet nothing moves
    wizard.button("next")->click();
    wizard.button("next")->click();
    wizard.button("next")->click();
    wizard.gui->enableNext(false);
    wizard.button("next")->click();  // a disabled button delivers nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "actionPerformed: prev\nactionPerformed: next\nactionPerformed: next\n"
              "actionPerformed: next\n");
}

// The worker calls notify and the enable methods off the GUI thread. After the join, the changes
// reach the widgets later on the GUI thread, so the test waits for Exit to go off before reading
// anything. The last progress event, 45 percent, is the one shown, and the %p in the file name
// stays as written instead of being taken as the bar's percent placeholder.
TEST_F(InstallerGUITest, ButtonsAndTheRunsEventsCanComeFromAWorkerThread) {
    const Wizard wizard;
    RunContext& run = wizard.gui->run();
    using RunEvents::Transfer;
    std::thread worker([&] {
        run.notify(RunEvents::TransferStarted{Transfer::sectionFile, "%p.bin", 1024});
        run.notify(RunEvents::TransferProgress{Transfer::sectionFile, "%p.bin", 100, 1024, 9});
        run.notify(RunEvents::TransferProgress{Transfer::sectionFile, "%p.bin", 461, 1024, 45});
        wizard.gui->enableNext(false);
        wizard.gui->enablePrev(false);
        wizard.gui->enableNext(true);
        wizard.gui->enableExit(false);
    });
    worker.join();
    auto* progress = wizard.gui->frame()->findChild<QProgressBar*>();
    ASSERT_TRUE(waitUntil([&] { return !wizard.button("exit")->isEnabled(); }));
    EXPECT_TRUE(wizard.button("next")->isEnabled());
    EXPECT_FALSE(wizard.button("prev")->isEnabled());
    // The events before the buttons' change are on the screen: the bar's text as it stands.
    EXPECT_EQ(progress->value(), 45);
    EXPECT_EQ(progress->text().toStdString(), "Downloading: %p.bin 45% of 0 KB Done.");

    // The end of a transfer turns the bar busy, once that outlasts a frame.
    run.notify(RunEvents::TransferDone{Transfer::sectionFile, "%p.bin", 1024});
    // A QProgressBar whose maximum is 0 shows a busy indicator instead of a value.
    ASSERT_TRUE(waitUntil([&] { return progress->maximum() == 0; }));
    EXPECT_EQ(progress->text().toStdString(), "Working...");
    run.notify(RunEvents::TransferStarted{Transfer::extraction, "x", 10});
    // showRunEvents applies the queued extraction start at once, so no wait is needed before
    // reading a maximum of 100.
    wizard.gui->showRunEvents();
    EXPECT_EQ(progress->maximum(), 100);
}

// Encodes a solid image of the given size as PNG bytes in memory, so a banner's decoded size shows
// which file landed where.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The three files are served under the path the GUI asks for, and each banner label is found by
// its image's file name.
TEST_F(InstallerGUITest, BannersFromTheServerFrameThePages) {
    TestHttpServer server;
    const std::string path = "/qzr/downloads_public/updater/";
    server.serve(path + "top.png", png(320, 40).toStdString(), "image/png");
    server.serve(path + "left.png", png(30, 200).toStdString(), "image/png");
    server.serve(path + "right.png", png(50, 200).toStdString(), "image/png");
    setServerHostForTests(server.host());

    const Wizard wizard;
    const auto banner = [&wizard](const char* image) {
        return wizard.gui->frame()->findChild<QLabel*>(QString::fromLatin1(image));
    };
    // They arrive in the background, each into its place.
    ASSERT_TRUE(waitUntil([&] {
        return !banner("top.png")->pixmap().isNull() && !banner("left.png")->pixmap().isNull() &&
               !banner("right.png")->pixmap().isNull();
    }));
    for (const auto& [image, size] :
         {std::pair{"top.png", QSize(320, 40)}, std::pair{"left.png", QSize(30, 200)},
          std::pair{"right.png", QSize(50, 200)}}) {
        EXPECT_EQ(banner(image)->pixmap().size(), size) << image;
    }
    // The window grows around them.
    EXPECT_TRUE(waitUntil([&] {
        // 320 is the top banner's width; 240 is its height of 40 plus the side banners' 200.
        const QSize window = wizard.gui->frame()->size();
        return window.width() >= 320 && window.height() >= 240;
    })) << wizard.gui->frame()->width()
        << "x" << wizard.gui->frame()->height();
}

// Covers each kind of bad answer: bytes that are no image, a PNG cut to its first 20 bytes, a 404,
// and with the refusing host no connection at all. The window still opens, every file name appears
// on stderr and every label stays without a pixmap.
TEST_F(InstallerGUITest, WithoutServerOrWithBadImagesTheWindowOpensWithoutBanners) {
    TestHttpServer server;
    const std::string path = "/qzr/downloads_public/updater/";
    server.serve(path + "top.png", "not a picture", "image/png");
    server.serve(path + "left.png", png(8, 8).left(20).toStdString(), "image/png");
    // right.png is missing: the server answers 404.
    for (const std::string& host : {refusingHost(), server.host()}) {
        setServerHostForTests(host);
        // The capture and the window are made anew in each pass, so the messages checked belong to
        // this host alone.
        const CapturedStderr errors;
        const Wizard wizard;
        EXPECT_TRUE(wizard.gui->frame()->isVisible()) << host;
        // Loading must end before the labels are checked; asserting it stops the pass if it never
        // ends.
        ASSERT_TRUE(waitForBanners(*wizard.gui));
        // Each failure is described.
        for (const char* image : {"top.png", "left.png", "right.png"}) {
            EXPECT_NE(errors.text().find(image), std::string::npos) << image << errors.text();
        }
        for (const char* image : {"top.png", "left.png", "right.png"}) {
            const auto* label = wizard.gui->frame()->findChild<QLabel*>(QString::fromLatin1(image));
            ASSERT_NE(label, nullptr) << image;
            EXPECT_TRUE(label->pixmap().isNull()) << host << " " << image;
        }
    }
}

// The intro page must turn Prev off and Next and Exit on at every activation, including on return
// from the second page, and its text must refuse typing.
TEST_F(InstallerGUITest, IntroPageNamesTheProgramAndSetsTheButtons) {
    auto* intro = new IntroPage;  // NOLINT(cppcoreguidelines-owning-memory): handed to the frame
    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::unique_ptr<InstallerPage>(intro));
    pages.push_back(std::make_unique<Second>());
    const TestGUI gui(std::move(pages));
    const auto button = [&](const char* command) {
        return gui.frame()->findChild<QPushButton*>(QString::fromLatin1(command));
    };
    const auto expectIntroButtons = [&] {
        EXPECT_FALSE(button("prev")->isEnabled());
        EXPECT_TRUE(button("next")->isEnabled());
        EXPECT_TRUE(button("exit")->isEnabled());
    };
    expectIntroButtons();
    button("next")->click();
    EXPECT_TRUE(button("prev")->isEnabled());
    button("prev")->click();
    expectIntroButtons();

    auto* text = intro->getPanel()->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText().toStdString(),
              "You are about to use the Vestrahold Demo Updater. Make sure that your internet "
              "connection is working and that your firewall isn't blocking this application.");
    EXPECT_TRUE(text->isReadOnly());
    QTest::keyClicks(text, "typed");
    EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("typed")));
    EXPECT_EQ(text->wordWrapMode(), QTextOption::WordWrap);
}

// A page with one control whose activation asks for all three buttons and works in the
// background until the test lets it go; what the work leaves runs on the GUI thread.
class WorkingPage final : public InstallerPage {
  public:
    WorkingPage() : InstallerPage("WorkingPage") { build(); }

    void activatePage() override {
        GUI()->enablePrev(true);
        GUI()->enableNext(true);
        GUI()->enableExit(true);
        // A promise can be set only once, so each activation makes a fresh one, letting the test
        // release the page again after re-entering it.
        release = std::promise<bool>();
        // The work blocks in the background on the shared future. false makes it throw, while true
        // returns a closure that the GUI runs afterwards, which records whether it ran on the
        // application thread and turns Next off.
        GUI()->runPageWork([this, go = release.get_future().share()]() -> std::function<void()> {
            if (!go.get()) {
                throw std::runtime_error("the server said no");
            }
            return [this] {
                finishedOnGuiThread = QThread::currentThread() == qApp->thread();
                GUI()->enableNext(false);
            };
        });
    }

    std::promise<bool> release;
    bool finishedOnGuiThread = false;

  protected:
    std::unique_ptr<QWidget> createPage() override {
        auto panel = std::make_unique<QWidget>();
        // The check box is parented to the panel, which owns and deletes it; it gives the page a
        // control that can take focus.
        new QCheckBox(QStringLiteral("An option"), panel.get());
        return panel;
    }
};

struct WorkingWizard {
    WorkingWizard() {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::unique_ptr<InstallerPage>(first));
        pages.push_back(std::unique_ptr<InstallerPage>(working));
        gui = std::make_unique<TestGUI>(std::move(pages));
    }
    // Work still waiting on the promise is released before the GUI goes, so the background task is
    // not left blocked in go.get().
    ~WorkingWizard() {
        if (gui->pageWorking()) {
            working->release.set_value(true);
        }
    }
    WorkingWizard(const WorkingWizard&) = delete;
    WorkingWizard& operator=(const WorkingWizard&) = delete;

    QPushButton* button(const char* command) const {
        return gui->frame()->findChild<QPushButton*>(QString::fromLatin1(command));
    }
    // States in the order Prev, Next, Exit.
    std::vector<bool> buttons() const {
        return {button("prev")->isEnabled(), button("next")->isEnabled(),
                button("exit")->isEnabled()};
    }
    QWidget* shownCard() const {
        return gui->frame()->findChild<QStackedWidget*>()->currentWidget();
    }

    First* first = new First;                // NOLINT(cppcoreguidelines-owning-memory)
    WorkingPage* working = new WorkingPage;  // NOLINT(cppcoreguidelines-owning-memory)
    std::unique_ptr<InstallerGUI> gui;
};

// While the work runs, Prev and Next stay off whatever the page or the test asks, and goPrev does
// nothing. Afterwards they take the states asked for, with Next then turned off by the closure:
// true, false, true.
TEST_F(InstallerGUITest, PrevAndNextStayOffWhileAPageWorksThenTakeTheStatesAskedFor) {
    const WorkingWizard wizard;
    wizard.gui->goNext();
    ASSERT_TRUE(wizard.gui->pageWorking());
    // The page asked for all three; only Exit is there while it works, and the window goes on.
    EXPECT_EQ(wizard.buttons(), (std::vector<bool>{false, false, true}));
    wizard.gui->enableNext(true);
    QTest::qWait(50);
    EXPECT_EQ(wizard.buttons(), (std::vector<bool>{false, false, true}));
    wizard.gui->goPrev();
    EXPECT_EQ(wizard.shownCard(), wizard.working->getPanel());

    wizard.working->release.set_value(true);
    ASSERT_TRUE(waitForPageWork(*wizard.gui));
    EXPECT_TRUE(wizard.working->finishedOnGuiThread);
    EXPECT_EQ(wizard.buttons(), (std::vector<bool>{true, false, true}));
}

// A task that throws never runs its closure and leaves all three buttons as activation asked, on.
// The exception's type and message are logged to stderr.
TEST_F(InstallerGUITest, AFailedPageWorkIsLoggedAndLeavesTheButtonsAsThePageSetThem) {
    const WorkingWizard wizard;
    const CapturedStderr errors;
    wizard.gui->goNext();
    wizard.working->release.set_value(false);
    ASSERT_TRUE(waitForPageWork(*wizard.gui));
    EXPECT_FALSE(wizard.working->finishedOnGuiThread);
    EXPECT_EQ(wizard.buttons(), (std::vector<bool>{true, true, true}));
    EXPECT_NE(errors.text().find("runtime_error: the server said no"), std::string::npos)
        << errors.text();
}

// Focus must never fall on Exit when the focused button goes off: it moves into the page, to Next,
// or stays with the window when nothing else can take it.
TEST_F(InstallerGUITest, AButtonThatGoesOffNeverHandsTheFocusToExit) {
    const WorkingWizard wizard;
    QWidget* window = wizard.gui->frame();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPushButton* next = wizard.button("next");
    next->setFocus();
    ASSERT_TRUE(next->hasFocus());

    // Next goes off for the page's work: the focus goes into the page, and back afterwards.
    next->click();
    ASSERT_TRUE(wizard.gui->pageWorking());
    auto* option = wizard.working->getPanel()->findChild<QCheckBox*>();
    EXPECT_EQ(QApplication::focusWidget(), option);
    wizard.working->release.set_value(true);
    ASSERT_TRUE(waitForPageWork(*wizard.gui));
    // The page itself turned Next off at the end: the focus stays in the page.
    EXPECT_EQ(QApplication::focusWidget(), option);

    // Prev goes off with Next on: the focus goes to Next.
    wizard.gui->enableNext(true);
    QPushButton* prev = wizard.button("prev");
    prev->setFocus();
    wizard.gui->enablePrev(false);
    EXPECT_EQ(QApplication::focusWidget(), next);
    // Next goes off with no control to go to: the window keeps it.
    option->setEnabled(false);
    wizard.gui->enableNext(false);
    EXPECT_NE(QApplication::focusWidget(), wizard.button("exit"));
    EXPECT_EQ(QApplication::focusWindow(), window->windowHandle());
}

// Everything in a child process that Exit ends: the window comes up against a server that
// never answers, repaints while the options page waits for it, and Exit ends it at once.
// Failures are told on the standard error stream with a status of their own.
[[noreturn]] void failInChild(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(2);
}

// Counts paint events reaching the filtered object and hands every event on to the base filter, so
// painting goes ahead as usual.
class PaintCounter : public QObject {
  public:
    std::atomic<int> paints{0};

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

void useWizardAgainstASilentServer() {
    // Static, so the capture-less watchdog lambda can read it. The detached thread ends the child
    // with status 2 if the window is not up within a second, for example if building it waited on
    // the silent server.
    static std::atomic<bool> windowUp{false};
    // The one limit on time here: the window is up within a second.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!windowUp) {
            failInChild("the window was not up within a second");
        }
    }).detach();
    const TestGUI gui(wizardPages());
    if (!gui.frame()->isVisible()) {
        failInChild("the window is not shown");
    }
    windowUp = true;
    // The banners must still be loading against a server that never answers, which shows the
    // window did not wait for them.
    if (!gui.bannersLoading()) {
        failInChild("the banners did not wait for the server");
    }

    auto* next = gui.frame()->findChild<QPushButton*>(QStringLiteral("next"));
    next->click();  // to the directory page
    next->click();  // to the options page, which asks the server for the version file
    if (!gui.pageWorking()) {
        failInChild("the options page did not wait for the server in the background");
    }
    if (next->isEnabled() ||
        gui.frame()->findChild<QPushButton*>(QStringLiteral("prev"))->isEnabled()) {
        failInChild("Prev or Next is enabled while the options page works");
    }
    PaintCounter counter;
    gui.frame()->installEventFilter(&counter);
    gui.frame()->update();
    // A repaint is forced and counted while the options page's request is still pending, so the
    // window has to keep painting during the background work.
    if (!waitUntil([&counter] { return counter.paints > 0; })) {
        failInChild("the window did not repaint");
    }
    if (!gui.pageWorking()) {
        failInChild("the page's work ended before the window repainted: nothing was shown");
    }
    // Exit must end the child here with status 0; reaching the next line means the click returned.
    gui.frame()->findChild<QPushButton*>(QStringLiteral("exit"))->click();
    failInChild("Exit did not end the program");
}

// Runs the whole scenario in a child process. HOME points at a new temporary directory already
// holding Games/Vsth/Demo, and the child inherits it.
TEST(UnresponsiveServer, TheWindowOpensRepaintsAndEndsOnExitWhileTheServerSaysNothing) {
    const SilentServer server;
    setServerHostForTests(server.host());
    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Games/Vsth/Demo")));
    EXPECT_EXIT(useWizardAgainstASilentServer(), testing::ExitedWithCode(0), "");
}

// A page that asks for far more room than a screen has, and needs more than a small one.
// The widgets that Tab reaches from `from`, in order, once round: visible, enabled, taking Tab.
std::vector<QWidget*> tabRound(QWidget* window, QWidget* from) {
    // Follows nextInFocusChain from from until it comes back, keeping widgets that Tab would stop
    // on: visible in the window, enabled, with Tab focus and no focus proxy. The cap of 50 ends
    // the walk if the chain never returns to from.
    std::vector<QWidget*> round;
    QWidget* widget = from;
    do {
        if (widget->isVisibleTo(window) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr) {
            round.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != from && round.size() < 50);
    return round;
}

// On the intro page Prev is off, so Tab goes from the introduction text to Next and Exit. On the
// directory page the round starts at dirchoose, includes create only when it is shown, and
// includes each of Prev, Next and Exit only when enabled.
TEST_F(InstallerGUITest, AScreenReaderAndAKeyboardFindTheWindowAndItsControlsInOrder) {
    const TestGUI gui(wizardPages());
    QWidget* window = gui.frame();
    // The window is a frame named after the program, not a nameless container.
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("Vestrahold Demo Updater"));
    for (const auto& [image, name] :
         {std::pair{"top.png", "Top banner"}, std::pair{"left.png", "Left banner"},
          std::pair{"right.png", "Right banner"}}) {
        EXPECT_EQ(window->findChild<QLabel*>(QString::fromLatin1(image))->accessibleName(),
                  QString::fromLatin1(name));
    }
    // The page area scrolls but takes no Tab of its own.
    EXPECT_EQ(window->findChild<QScrollArea*>()->focusPolicy(), Qt::NoFocus);

    const auto button = [window](const char* name) {
        return static_cast<QWidget*>(window->findChild<QPushButton*>(QString::fromLatin1(name)));
    };
    // The introduction, then the directory page: their controls, then Prev, Next, Exit.
    QWidget* intro = nullptr;
    for (auto* text : window->findChildren<QPlainTextEdit*>()) {
        if (text->accessibleName() == QStringLiteral("Introduction")) {
            intro = text;
        }
    }
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(tabRound(window, intro),
              (std::vector<QWidget*>{intro, button("next"), button("exit")}));
    gui.frame()->findChild<QPushButton*>(QStringLiteral("next"))->click();
    QWidget* dirchoose = button("dirchoose");
    std::vector<QWidget*> expected{dirchoose};
    if (button("create")->isVisibleTo(window)) {
        expected.push_back(button("create"));
    }
    for (const char* name : {"prev", "next", "exit"}) {
        if (button(name)->isEnabled()) {
            expected.push_back(button(name));
        }
    }
    EXPECT_EQ(tabRound(window, dirchoose), expected);
}

class HugePage final : public InstallerPage {
  public:
    HugePage() : InstallerPage("HugePage") { build(); }
    void activatePage() override {}

  protected:
    class Greedy : public QWidget {
      public:
        QSize sizeHint() const override { return {3000, 3000}; }
        QSize minimumSizeHint() const override { return {700, 900}; }
    };
    std::unique_ptr<QWidget> createPage() override { return std::make_unique<Greedy>(); }
};

// The window's frame must lie within the screen's available area, and the bar and all three
// buttons must sit inside the window and be visible, leaving the vertical scroll bar to carry the
// page.
TEST_F(InstallerGUITest, TheWindowFitsTheScreenWithTheBarAndButtonsInView) {
    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::make_unique<HugePage>());
    const TestGUI gui(std::move(pages));
    QWidget* window = gui.frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] { return screen.contains(window->frameGeometry()); }))
        << window->width() << "x" << window->height() << " on " << screen.width() << "x"
        << screen.height();
    const QRect inside = window->rect();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             window->findChild<QProgressBar*>(), window->findChild<QPushButton*>("prev"),
             window->findChild<QPushButton*>("next"), window->findChild<QPushButton*>("exit")}) {
        // Each widget's rectangle in window coordinates, its top-left mapped through its parents.
        const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(inside.contains(place)) << widget->objectName().toStdString();
        EXPECT_TRUE(widget->isVisible());
    }
    // The page scrolls in what is left.
    EXPECT_TRUE(window->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
}

TEST_F(InstallerGUITest, ReturnPressesTheFocusedButtonAndElsewhereNext) {
    const WorkingWizard wizard;
    QWidget* window = wizard.gui->frame();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPushButton* next = wizard.button("next");
    // Return on the focused Next goes on.
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Return);
    EXPECT_EQ(wizard.shownCard(), wizard.working->getPanel());
    wizard.working->release.set_value(true);
    ASSERT_TRUE(waitForPageWork(*wizard.gui));
    // Return on the focused Prev goes back, Enter on a check box of the page goes on.
    wizard.gui->enableNext(true);
    QPushButton* prev = wizard.button("prev");
    prev->setFocus();
    QTest::keyClick(prev, Qt::Key_Return);
    EXPECT_EQ(wizard.first->activations, 2);
    // A check box added to the first page at run time, so Enter arrives on a page control rather
    // than on a button.
    auto* box = new QCheckBox(QStringLiteral("A control"), wizard.first->getPanel());
    box->show();
    box->setFocus();
    // KeypadModifier makes this the keypad's Enter key rather than Return.
    QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(wizard.shownCard(), wizard.working->getPanel());
    // Valid a second time because entering the page again made a new promise.
    wizard.working->release.set_value(true);
    ASSERT_TRUE(waitForPageWork(*wizard.gui));
    // The underlined letters press the buttons from anywhere.
    EXPECT_EQ(prev->text(), QStringLiteral("&Prev"));
    EXPECT_EQ(next->text(), QStringLiteral("&Next"));
    EXPECT_EQ(wizard.button("exit")->text(), QStringLiteral("E&xit"));
    // A mnemonic presses its button as a click that shows, a moment later.
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    // The click comes a moment after the key press, so the test waits for the first page instead
    // of checking at once.
    EXPECT_TRUE(waitUntil([&] { return wizard.shownCard() == wizard.first->getPanel(); }));
}

}  // namespace
