#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BuiltInConfig.h"
#include "engine/LocalFiles.h"
#include "gui/DirPage.h"
#include "gui/InstallerGUI.h"
#include "gui/IntroPage.h"
#include "support/ModalAnswer.h"
#include "support/PathSeparator.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"

namespace {

// A page to go on to, from which Prev leads back.
class NextPage final : public InstallerPage {
  public:
    NextPage() : InstallerPage("NextPage") { build(); }

    void activatePage() override {
        GUI()->enablePrev(true);
        GUI()->enableNext(false);
        GUI()->enableExit(true);
    }

  protected:
    std::unique_ptr<QWidget> createPage() override { return std::make_unique<QWidget>(); }
};

// Intro, the directory page and a page after it; the test starts on the directory page.
struct Wizard {
    Wizard() {
        std::vector<std::unique_ptr<InstallerPage>> pages;
        pages.push_back(std::make_unique<IntroPage>());
        pages.push_back(std::unique_ptr<InstallerPage>(dir));
        pages.push_back(std::make_unique<NextPage>());
        gui = std::make_unique<TestGUI>(std::move(pages));
        gui->goNext();
    }

    QPushButton* button(const char* name) const {
        return gui->frame()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    bool nextOn() const { return button("next")->isEnabled(); }
    std::string label() const { return button("dirchoose")->text().toStdString(); }
    /// The line that says what keeps the directory from being used; empty while it is hidden.
    std::string problem() const {
        const auto* line = gui->frame()->findChild<QLabel*>(QStringLiteral("problem"));
        return line->isVisibleTo(gui->frame()) ? line->text().toStdString() : std::string();
    }
    QWidget* focused() const { return gui->frame()->focusWidget(); }

    DirPage* dir = new DirPage;  // NOLINT(cppcoreguidelines-owning-memory): handed to the frame
    std::unique_ptr<InstallerGUI> gui;
};

void choose(const Wizard& wizard, const std::function<void(QFileDialog&)>& answer) {
    const ModalRun run =
        answerModal<QFileDialog>([&] { wizard.button("dirchoose")->click(); }, answer);
    ASSERT_TRUE(run.opened) << "no chooser opened";
    ASSERT_TRUE(run.closedByAnswer) << "the chooser refused the answer";
}

// The chooser's own checks run, as for its Choose button: QFileDialog::accept is protected.
void confirm(QFileDialog& chooser) {
    static_cast<QDialog&>(chooser).accept();
}

// What a user does: open the parent and type the name. QFileDialog::selectFile leaves the
// name out when the name field has the focus, which depends on the window system.
void typeName(QFileDialog& chooser, const QString& path) {
    const QFileInfo info(path);
    chooser.setDirectory(info.absolutePath());
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(info.fileName());
    EXPECT_EQ(chooser.selectedFiles(), QStringList{path});
}

void typeAndConfirm(QFileDialog& chooser, const QString& path) {
    typeName(chooser, path);
    confirm(chooser);
}

// With no name typed, the chooser holds the directory it shows.
void openAndConfirm(QFileDialog& chooser, const QString& path) {
    chooser.setDirectory(path);
    EXPECT_EQ(chooser.selectedFiles(), QStringList{path});
    confirm(chooser);
}

// A chosen directory as the page keeps it: with the platform's separators, ending with one.
std::string asInstdir(const QString& path) {
    std::string dir = QDir::toNativeSeparators(path).toStdString();
    if (!dir.ends_with(pathSeparator)) {
        dir += pathSeparator;
    }
    return dir;
}

// A directory that exists, made under `work`.
QString made(const QDir& work, const char* name) {
    QString path = work.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
}

class DirPageTest : public testing::Test {
  protected:
    // One home for the whole binary: Qt keeps the file dialog's settings under it, and it
    // caches that place at first use.
    static void SetUpTestSuite() {
        savedHome_ = qgetenv("HOME");
        home_ = new QTemporaryDir;  // NOLINT(cppcoreguidelines-owning-memory)
        qputenv("HOME", home_->path().toLocal8Bit());
    }
    static void TearDownTestSuite() {
        qputenv("HOME", savedHome_);
        delete home_;  // NOLINT(cppcoreguidelines-owning-memory)
        home_ = nullptr;
    }

    void SetUp() override {
        setServerHostForTests(refusingHost());
        ASSERT_TRUE(home_->isValid());
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(QDir(home_->filePath(QStringLiteral("Games"))).removeRecursively());
    }

    static QString home() { return home_->path(); }
    static QString defaultPath() { return home() + QStringLiteral("/Games/Vsth/Demo"); }
    static std::string defaultDir() { return defaultPath().toStdString() + "/"; }
    static void makeDefaultDir() { ASSERT_TRUE(QDir().mkpath(defaultPath())); }

    // The test's own folder, for the directories it chooses.
    QDir work() const { return {work_.path()}; }

  private:
    QTemporaryDir work_;
    inline static QTemporaryDir* home_ = nullptr;
    inline static QByteArray savedHome_;
};

TEST_F(DirPageTest, TheDefaultIsBelowTheHomeFolder) {
    EXPECT_EQ(builtInConfig().defaultDir, defaultDir());
}

TEST_F(DirPageTest, PanelHoldsTwoNotesAndAButtonWithoutLabelBeforeActivation) {
    // The default comes with the run, when the frame links the page to it.
    const DirPage page;
    EXPECT_EQ(page.instdir(), "");
    const auto* button = page.getPanel()->findChild<QPushButton*>(QStringLiteral("dirchoose"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty());
    // The line that says what keeps a directory from being used shows only when something does.
    std::vector<std::string> notes;
    for (const QLabel* label : page.getPanel()->findChildren<QLabel*>()) {
        if (!label->isHidden()) {
            notes.push_back(label->text().toStdString());
        }
    }
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Press the button to choose a directory to install to.",
                         "You can only continue if you choose an existing directory."}));
}

struct DefaultCase {
    const char* what;
    std::function<void()> prepare;
    bool nextOn;
    // The line under the button; empty when it is hidden.
    const char* problem;
    bool createShown;
};

TEST_F(DirPageTest, ActivationShowsTheDefaultAndAllowsNextOnlyForAnExistingDirectory) {
    const std::vector<DefaultCase> cases{
        {"missing", [] {}, false, "This folder does not exist yet.", true},
        {"a file",
         [] {
             ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Games/Vsth")));
             QFile file(defaultPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false, "This is a file, not a folder.", false},
        {"a directory", [] { makeDefaultDir(); }, true, "", false},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(home() + QStringLiteral("/Games")).removeRecursively());
        c.prepare();
        const Wizard wizard;
        EXPECT_EQ(wizard.dir->instdir(), defaultDir());
        EXPECT_EQ(wizard.label(), defaultDir());
        EXPECT_EQ(wizard.nextOn(), c.nextOn);
        EXPECT_TRUE(wizard.button("prev")->isEnabled());
        EXPECT_TRUE(wizard.button("exit")->isEnabled());
        EXPECT_EQ(wizard.problem(), c.problem);
        EXPECT_EQ(wizard.button("create")->isVisibleTo(wizard.gui->frame()), c.createShown);
    }
}

struct ChoiceCase {
    const char* what;
    bool defaultExists;  // so that Next starts in the state opposite to the expected one
    // Answers the chooser; returns the path chosen, which the page should end with a separator.
    std::function<QString(QFileDialog&, const QDir& work)> answer;
    bool nextOn;
};

TEST_F(DirPageTest, AChoiceBecomesInstdirWithOneSeparatorAndSetsNext) {
    const std::vector<ChoiceCase> cases{
        {"selected by name", false,
         [](QFileDialog& chooser, const QDir& work) {
             QString path = made(work, "install here");
             typeAndConfirm(chooser, path);
             return path;
         },
         true},
        {"opened, nothing selected", false,
         [](QFileDialog& chooser, const QDir& work) {
             QString path = made(work, "opened");
             openAndConfirm(chooser, path);
             return path;
         },
         true},
        {"spaces and letters beyond ASCII", false,
         [](QFileDialog& chooser, const QDir& work) {
             QString path = made(work, "Spiele für Ödön");
             typeAndConfirm(chooser, path);
             return path;
         },
         true},
        // As root, the tests' user here and in CI; another user cannot write there.
        {"the root", false,
         [](QFileDialog& chooser, const QDir&) {
             openAndConfirm(chooser, QDir::rootPath());
             return QDir::rootPath();  // ends with the separator already
         },
         folderProblem(asInstdir(QDir::rootPath()), 0).empty()},
        // Qt's chooser confirms only existing directories, so these go away after confirming.
        {"gone before the page reads it", true,
         [](QFileDialog& chooser, const QDir& work) {
             QString path = made(work, "gone");
             typeAndConfirm(chooser, path);
             EXPECT_TRUE(QDir(path).removeRecursively());
             return path;
         },
         false},
        {"replaced by a file before the page reads it", true,
         [](QFileDialog& chooser, const QDir& work) {
             QString path = made(work, "replaced");
             typeAndConfirm(chooser, path);
             EXPECT_TRUE(QDir(path).removeRecursively());
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return path;
         },
         false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(home() + QStringLiteral("/Games")).removeRecursively());
        if (c.defaultExists) {
            makeDefaultDir();
        }
        const Wizard wizard;
        ASSERT_EQ(wizard.nextOn(), !c.nextOn);
        std::string expected;
        choose(wizard,
               [&](QFileDialog& chooser) { expected = asInstdir(c.answer(chooser, work())); });
        EXPECT_EQ(wizard.dir->instdir(), expected);
        EXPECT_EQ(wizard.label(), expected);
        EXPECT_EQ(wizard.nextOn(), c.nextOn);
        // A keyboard user goes on with Return, or mends the choice: makes the folder that is
        // missing, or chooses again where a file is in the way.
        const bool missing = !QFileInfo::exists(QString::fromStdString(expected).chopped(1));
        EXPECT_EQ(wizard.focused(), c.nextOn  ? wizard.button("next")
                                    : missing ? wizard.button("create")
                                              : wizard.button("dirchoose"));
    }
}

TEST_F(DirPageTest, AFolderThatCannotBeWrittenIsRefusedWithWhy) {
    makeDefaultDir();
    // Something in the way of the page's test file: the folder cannot be written, whoever runs
    // the test (root writes where permissions would stop another user).
    const QString blocked = made(work(), "blocked");
    ASSERT_TRUE(QDir(blocked).mkdir(
        QString::fromLatin1(writeProbeName.data(), static_cast<int>(writeProbeName.size()))));
    const Wizard wizard;
    ASSERT_TRUE(wizard.nextOn());
    choose(wizard, [&](QFileDialog& chooser) { typeAndConfirm(chooser, blocked); });
    EXPECT_EQ(wizard.dir->instdir(), asInstdir(blocked));
    EXPECT_FALSE(wizard.nextOn());
    EXPECT_TRUE(wizard.problem().starts_with("This folder cannot be used: it cannot be written: "))
        << wizard.problem();
    EXPECT_FALSE(wizard.button("create")->isVisibleTo(wizard.gui->frame()));
    EXPECT_EQ(wizard.focused(), wizard.button("dirchoose"));
}

TEST_F(DirPageTest, CreateThisFolderMakesTheMissingDirectoryAndMovesOnToNext) {
    const Wizard wizard;
    ASSERT_FALSE(wizard.nextOn());
    wizard.button("create")->click();
    EXPECT_TRUE(QFileInfo(defaultPath()).isDir());
    EXPECT_EQ(wizard.dir->instdir(), defaultDir());
    EXPECT_TRUE(wizard.nextOn());
    EXPECT_EQ(wizard.problem(), "");
    EXPECT_FALSE(wizard.button("create")->isVisibleTo(wizard.gui->frame()));
    EXPECT_EQ(wizard.focused(), wizard.button("next"));
}

TEST_F(DirPageTest, TheChooserOffersToMakeATypedFolderThatDoesNotExist) {
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;
        bool made;
    };
    const std::vector<Case> cases = {
        {"Yes makes it and chooses it", QMessageBox::Yes, true},
        {"No keeps the chooser open", QMessageBox::No, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Wizard wizard;
        const QString missing = made(work(), c.what) + "/Demo";
        QString asked;
        bool stillOpen = false;
        const ModalRun run = answerModal<QFileDialog>([&] { wizard.button("dirchoose")->click(); },
                                                      [&](QFileDialog& chooser) {
                                                          typeName(chooser, missing);
                                                          const ModalRun question =
                                                              answerModal<QMessageBox>(
                                                                  [&] { confirm(chooser); },
                                                                  [&](QMessageBox& box) {
                                                                      asked = box.text();
                                                                      box.button(c.answer)->click();
                                                                  });
                                                          EXPECT_TRUE(question.closedByAnswer);
                                                          stillOpen = chooser.isVisible();
                                                          if (stillOpen) {
                                                              chooser.reject();
                                                          }
                                                      });
        ASSERT_TRUE(run.opened);
        EXPECT_EQ(asked, QStringLiteral("The folder %1 does not exist yet. Create this folder?")
                             .arg(QDir::toNativeSeparators(missing)));
        EXPECT_EQ(QFileInfo(missing).isDir(), c.made);
        EXPECT_EQ(stillOpen, !c.made);
        EXPECT_EQ(wizard.dir->instdir(), c.made ? asInstdir(missing) : defaultDir());
        EXPECT_EQ(wizard.nextOn(), c.made);
        EXPECT_EQ(wizard.focused(), c.made ? wizard.button("next") : wizard.button("dirchoose"));
    }
}

TEST_F(DirPageTest, ChooserIsAFreshDirectoryDialogOverThePanelAtTheInstallDirectory) {
    const Wizard wizard;
    // The default install directory is missing, and so is its parent: the chooser opens where
    // the path still exists, so that the folders can be made from there.
    struct Case {
        const char* name;
        std::function<void()> before;
        QString opensAt;
    };
    const QString games = home() + QStringLiteral("/Games");
    const std::vector<Case> cases = {
        {"two levels missing", [] {}, home()},
        {"the last level missing", [&games] { QDir().mkpath(games + QStringLiteral("/Vsth")); },
         games + QStringLiteral("/Vsth")},
        {"the install directory", [] { makeDefaultDir(); }, defaultPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        QPointer<QFileDialog> seen;
        choose(wizard, [&](QFileDialog& chooser) {
            seen = &chooser;
            EXPECT_EQ(chooser.parentWidget(), wizard.dir->getPanel());
            EXPECT_EQ(chooser.fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(chooser.testOption(QFileDialog::ShowDirsOnly));
            EXPECT_TRUE(chooser.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(chooser.directory().absolutePath(), c.opensAt);
            chooser.reject();
        });
        EXPECT_TRUE(seen.isNull()) << "the chooser outlives its use";
    }
    // After a choice, at the chosen directory.
    const QString first = made(work(), "first");
    choose(wizard, [&](QFileDialog& chooser) { typeAndConfirm(chooser, first); });
    choose(wizard, [&](QFileDialog& chooser) {
        EXPECT_EQ(chooser.directory().absolutePath(), first);
        chooser.reject();
    });
}

TEST_F(DirPageTest, CancelKeepsInstdirLabelAndNextEvenAfterASelection) {
    const Wizard wizard;
    ASSERT_FALSE(wizard.nextOn());
    // Only a choice tests the directory again, and Cancel is no choice.
    makeDefaultDir();
    const QString other = made(work(), "other");
    choose(wizard, [&](QFileDialog& chooser) {
        typeName(chooser, other);
        chooser.reject();
    });
    EXPECT_EQ(wizard.dir->instdir(), defaultDir());
    EXPECT_EQ(wizard.label(), defaultDir());
    EXPECT_FALSE(wizard.nextOn());
}

TEST_F(DirPageTest, OtherCommandsOpenNoChooserAndChangeNothing) {
    const Wizard wizard;
    for (const char* command : {"", "getdir", "next", "GETDIR "}) {
        SCOPED_TRACE(command);
        const ModalRun run =
            answerModal<QFileDialog>([&] { wizard.dir->actionPerformed(command); },
                                     [](QFileDialog& chooser) { chooser.reject(); });
        EXPECT_FALSE(run.opened);
        EXPECT_EQ(wizard.dir->instdir(), defaultDir());
    }
}

TEST_F(DirPageTest, ComingBackKeepsTheChoiceAndRefreshesLabelAndNext) {
    const Wizard wizard;
    const QString chosen = made(work(), "chosen");
    const std::string expected = asInstdir(chosen);
    choose(wizard, [&](QFileDialog& chooser) { typeAndConfirm(chooser, chosen); });

    wizard.gui->goNext();
    wizard.button("dirchoose")->setText(QStringLiteral("stale"));
    wizard.gui->goPrev();
    EXPECT_EQ(wizard.dir->instdir(), expected);
    EXPECT_EQ(wizard.label(), expected);
    EXPECT_TRUE(wizard.nextOn());

    // Coming back tests the directory again.
    wizard.gui->goNext();
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    wizard.gui->goPrev();
    EXPECT_EQ(wizard.dir->instdir(), expected);
    EXPECT_FALSE(wizard.nextOn());
}

}  // namespace
