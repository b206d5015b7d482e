#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <functional>
#include <thread>

#include "app/KorvaneInstaller.h"
#include "app/ProgressBar.h"
#include "gui/InstallerGUI.h"
#include "gui/IntroPage.h"
#include "sections/InstallerSection.h"
#include "support/QtWait.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

// A page that counts its activations and, by default, enables all three buttons.
template <int Kind>
class CountingPage final : public InstallerPage {
  public:
    CountingPage() : InstallerPage("CountingPage" + std::to_string(Kind)) { build(); }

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
    std::unique_ptr<QWidget> createPage() override { return std::make_unique<QWidget>(); }
};

using First = CountingPage<1>;
using Second = CountingPage<2>;
using Third = CountingPage<3>;

// Three counting pages, kept visible to the test after the frame takes them.
struct Wizard {
    Wizard() {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::unique_ptr<InstallerPage>(first));
        pages.push_back(std::unique_ptr<InstallerPage>(second));
        pages.push_back(std::unique_ptr<InstallerPage>(third));
        gui = std::make_unique<InstallerGUI>(std::move(pages));
    }

    QPushButton* button(const char* command) const {
        return gui->frame()->findChild<QPushButton*>(QString::fromLatin1(command));
    }
    QWidget* shownCard() const {
        return gui->frame()->findChild<QStackedWidget*>()->currentWidget();
    }
    std::vector<int> activations() const {
        return {first->activations, second->activations, third->activations};
    }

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

TEST_F(InstallerGUITest, PrevThenNextActivatesThePageLeftAgain) {
    const Wizard wizard;
    wizard.gui->goNext();
    wizard.gui->goPrev();
    EXPECT_EQ(wizard.shownCard(), wizard.first->getPanel());
    wizard.gui->goNext();
    EXPECT_EQ(wizard.shownCard(), wizard.second->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{2, 2, 0}));
}

TEST_F(InstallerGUITest, GetPageFindsTheSameObjectOfExactlyThatKind) {
    const Wizard wizard;
    EXPECT_EQ(wizard.gui->getPage<Second>(), wizard.second);
    EXPECT_EQ(wizard.gui->getPage<Second>(), wizard.gui->getPage<Second>());
    EXPECT_EQ(wizard.gui->getPage<IntroPage>(), nullptr);
    EXPECT_EQ(wizard.gui->getPage<CountingPage<4>>(), nullptr);
}

TEST_F(InstallerGUITest, RefreshShowsTheCurrentCardWithoutActivating) {
    const Wizard wizard;
    wizard.gui->goNext();
    wizard.gui->refresh();
    EXPECT_EQ(wizard.shownCard(), wizard.second->getPanel());
    EXPECT_EQ(wizard.activations(), (std::vector<int>{1, 1, 0}));
}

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

TEST_F(InstallerGUITest, ExitEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            const Wizard wizard;
            wizard.gui->goNext();
            wizard.button("exit")->click();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(InstallerGUITest, CloseButtonLeavesTheWindowOpen) {
    const Wizard wizard;
    EXPECT_FALSE(wizard.gui->frame()->close());
    QTest::qWait(20);
    EXPECT_TRUE(wizard.gui->frame()->isVisible());
}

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

TEST_F(InstallerGUITest, ButtonsAndBarCanBeDrivenFromAWorkerThread) {
    const Wizard wizard;
    ProgressBar* bar = InstallerSection::progressbar();
    ASSERT_NE(bar, nullptr);
    std::thread worker([&] {
        bar->setIndeterminate(false);
        bar->setValue(10);
        bar->setText("Downloading: %p 10% of 1 KB Done.");
        bar->setValue(45);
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
    EXPECT_EQ(progress->value(), 45);
    EXPECT_EQ(progress->text().toStdString(), "Downloading: %p 10% of 1 KB Done.");

    bar->setValue(0);
    bar->setIndeterminate(true);
    bar->setText("Working...");
    EXPECT_EQ(progress->maximum(), 0);
    EXPECT_EQ(progress->text().toStdString(), "Working...");
    bar->setIndeterminate(false);
    EXPECT_EQ(progress->maximum(), 100);
}

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(InstallerGUITest, BannersFromTheServerFrameThePages) {
    TestHttpServer server;
    const std::string path = "/qzr/downloads_public/updater/";
    server.serve(path + "top.png", png(320, 40).toStdString(), "image/png");
    server.serve(path + "left.png", png(30, 200).toStdString(), "image/png");
    server.serve(path + "right.png", png(50, 200).toStdString(), "image/png");
    setServerHostForTests(server.host());

    const Wizard wizard;
    for (const auto& [image, size] :
         {std::pair{"top.png", QSize(320, 40)}, std::pair{"left.png", QSize(30, 200)},
          std::pair{"right.png", QSize(50, 200)}}) {
        const auto* label = wizard.gui->frame()->findChild<QLabel*>(QString::fromLatin1(image));
        ASSERT_NE(label, nullptr) << image;
        EXPECT_EQ(label->pixmap().size(), size) << image;
    }
    const QSize window = wizard.gui->frame()->size();
    EXPECT_GE(window.width(), 320);
    EXPECT_GE(window.height(), 240);
}

TEST_F(InstallerGUITest, WithoutServerOrWithBadImagesTheWindowOpensWithoutBanners) {
    TestHttpServer server;
    const std::string path = "/qzr/downloads_public/updater/";
    server.serve(path + "top.png", "not a picture", "image/png");
    server.serve(path + "left.png", png(8, 8).left(20).toStdString(), "image/png");
    // right.png is missing: the server answers 404.
    for (const std::string& host : {refusingHost(), server.host()}) {
        setServerHostForTests(host);
        const Wizard wizard;
        EXPECT_TRUE(wizard.gui->frame()->isVisible()) << host;
        for (const char* image : {"top.png", "left.png", "right.png"}) {
            const auto* label = wizard.gui->frame()->findChild<QLabel*>(QString::fromLatin1(image));
            ASSERT_NE(label, nullptr) << image;
            EXPECT_TRUE(label->pixmap().isNull()) << host << " " << image;
        }
    }
}

TEST_F(InstallerGUITest, IntroPageNamesTheProgramAndSetsTheButtons) {
    auto* intro = new IntroPage;  // NOLINT(cppcoreguidelines-owning-memory): handed to the frame
    std::vector<std::unique_ptr<InstallerPage>> pages;
    pages.push_back(std::unique_ptr<InstallerPage>(intro));
    pages.push_back(std::make_unique<Second>());
    const InstallerGUI gui(std::move(pages));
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

}  // namespace
