// Whole-program runs: the six real pages, driven through their widgets the way a player clicks,
// against nginx serving an update tree on a loopback port.

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/BuiltInConfig.h"
#include "gui/DirPage.h"
#include "gui/ExitPage.h"
#include "gui/InstallPage.h"
#include "gui/InstallerGUI.h"
#include "gui/OptionPage.h"
#include "gui/SelectPage.h"
#include "gui/TextAreaView.h"
#include "gui/WizardPages.h"
#include "support/FailureRouting.h"
#include "support/FrameWait.h"
#include "support/MinisignKeyPair.h"
#include "support/ModalAnswer.h"
#include "support/QtWait.h"
#include "support/ReplacingFile.h"
#include "support/Sha256Stream.h"
#include "support/TestFiles.h"
#include "support/TestGUI.h"
#include "support/TestHttpServer.h"
#include "support/TestServerHost.h"
#include "support/TestTrustedKey.h"

namespace {

using std::chrono_literals::operator""s;
/// Relative path to content; folders end with "/" and have no content.
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

const std::string updaterPath = "qzr/downloads_public/updater/";
// Set while a death test's child runs: it uses the parent's home folder and server.
const char* const childVariable = "END_TO_END_TEST_CHILD";
const char* const hostVariable = "END_TO_END_TEST_HOST";

bool inChild() {
    return qEnvironmentVariableIsSet(childVariable);
}

void writeFile(const std::string& path, const std::string& content) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    std::ofstream(path, std::ios::binary) << content;
}

// Text that packs well, as game data often does.
std::string counted(const std::string& word, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += word + " " + std::to_string(i) + "\r\n";
    }
    return text;
}

// Bytes that do not pack: the archive is as long as its content.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

/// The install directory as the player sees it: every folder and file, apart from the working
/// and temporary folders when `all` is false.
Files tree(const std::string& root, bool all = false) {
    Files files;
    const QDir base(QString::fromStdString(root));
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const std::string path = base.relativeFilePath(info.filePath()).toStdString();
        if (!all && (path.starts_with("Installer") || path.starts_with("temp"))) {
            continue;
        }
        if (info.isDir()) {
            files[path + "/"] = "";
        } else {
            files[path] = readFile(info.filePath().toStdString());
        }
    }
    return files;
}

/// When each file of the tree was last written.
std::map<std::string, std::filesystem::file_time_type> stamps(const std::string& root) {
    std::map<std::string, std::filesystem::file_time_type> times;
    for (const auto& [path, content] : tree(root)) {
        if (!path.ends_with("/")) {
            times[path] = std::filesystem::last_write_time(root + path);
        }
    }
    return times;
}

/// Checks that every expected text starts a line of `text`, in this order.
void expectLinesInOrder(const std::string& text, const Lines& expected) {
    std::istringstream lines(text);
    std::string line;
    for (const std::string& start : expected) {
        bool found = false;
        while (!found && std::getline(lines, line)) {
            found = line.starts_with(start);
        }
        if (!found) {
            ADD_FAILURE() << "no line \"" << start << "\" where expected in:\n" << text;
            return;
        }
    }
}

// A version record as the engine writes it: one text, so CR LF ends only its last line.
std::string record(const std::string& name, const std::string& version) {
    return "NAME\n" + name + "\nVERSION\n" + version + "\r\n";
}

// A record carried over from the selection: every line on its own.
std::string carried(const std::string& name, const std::string& version) {
    return crlf("NAME\n" + name + "\nVERSION\n" + version + "\n");
}

const std::string importantNote =
    "IMPORTANT NOTE: There was an error while installing this section. You may need to run the "
    "Installer again in order to ensure that this section works correctly.\n";
const std::string coreNote =
    "Post-Installation Notes for Core\nStart the demo with VsthDemo.\n\n\n";
const std::string endNotes =
    "Thanks for playing the Vestrahold demo.\n\nSee you on the ramparts.\n";

/// The error log in the working folder of `dir`, without the offscreen platform's remarks on
/// the windows that it shows.
std::string errorLogOf(const std::string& dir) {
    std::istringstream lines(readFile(dir + "Installer/installer_error.log.txt"));
    std::string log;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("does not support propagateSizeHints") == std::string::npos) {
            log += line + "\n";
        }
    }
    return log;
}

/// What the studio publishes.
std::string sha256Of(const std::string& bytes) {
    Sha256Stream hash;
    hash.update(bytes.data(), bytes.size());
    return hexDigest(hash.digest());
}

struct Release {
    std::string updaterVersion = builtInConfig().version;
    std::string coreVersion = "1.0";
    std::string readme = "Vestrahold demo\r\nRun VsthDemo to start.\r\n";
    std::string settings = "[Video]\r\nWidth=1280\r\n";
};

// The archives' entries, below the folder that each one is unpacked into.
Files mapsArchive() {
    return {{"Maps/harbour.map", counted("harbour tile", 2000)},
            {"Maps/fortress.map", counted("fortress tile", 1000)}};
}
Files musicArchive() {
    return {{"Music/theme.ogg", noise(40000, 1)}};
}
Files texturesArchive() {
    return {{"Textures/stone.dds", noise(400000, 2)}, {"Textures/wood.dds", noise(400000, 3)}};
}

/// The install tree that a complete run of `release` leaves, with or without the textures.
Files installed(const Release& release, bool textures = true) {
    Files files{{"readme.txt", release.readme},
                {"settings.ini", release.settings},
                {"Data/", ""},
                {"Data/Maps/", ""},
                {"Data/Sound/", ""},
                {"Data/Sound/Music/", ""}};
    for (const auto& [path, content] : mapsArchive()) {
        files["Data/" + path] = content;
    }
    for (const auto& [path, content] : musicArchive()) {
        files["Data/Sound/" + path] = content;
    }
    if (textures) {
        files["Data/Textures/"] = "";
        for (const auto& [path, content] : texturesArchive()) {
            files["Data/" + path] = content;
        }
    }
    return files;
}

/// nginx as the invoking user over a tree of its own, its config, pid and logs in a scratch
/// folder. It listens on a port that was free at the first start and keeps it across restarts,
/// since the section files name it.
class UpdateServer {
  public:
    explicit UpdateServer(const QString& work)
        : www_(work.toStdString() + "/www/"), scratch_(work.toStdString() + "/nginx") {}
    ~UpdateServer() { stop(); }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    /// With `slowFile` (below the updater's folder), that file trickles out, so that the server
    /// can be stopped while it is being fetched.
    bool start(const std::string& slowFile = "") {
        if (!host_.empty()) {
            return launch(slowFile);
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            host_ = "127.0.0.1:" + std::to_string(freePort());
            if (launch(slowFile)) {
                return true;
            }
        }
        host_.clear();
        return false;
    }

    void stop() const {
        QProcess::execute(QStringLiteral(DEMO_SERVE_SCRIPT),
                          {QStringLiteral("stop"), QString::fromStdString(scratch_)});
    }

    std::string host() const { return host_; }
    std::string base() const { return "http://" + host_ + "/" + updaterPath; }
    /// The folder served at the base URL.
    std::string root() const { return www_ + updaterPath; }
    /// The bytes of the published files at these paths, below the updater's folder.
    std::uint64_t sizeOf(const Lines& paths) const {
        std::uint64_t total = 0;
        for (const std::string& path : paths) {
            total += std::filesystem::file_size(www_ + updaterPath + path);
        }
        return total;
    }

    void publish(const Release& release) const {
        const std::string root = www_ + updaterPath;
        const std::string base = this->base();
        writeFile(root + "version.txt", crlf(release.updaterVersion + "\n"));
        writeFile(root + "filenames.txt",
                  crlf(base + "sections/core.txt\n" + base + "sections/extras.txt\n"));
        writeFile(root + "sections/core.txt",
                  crlf("NAME\nCore\nDESC\nThe game and its maps.\nENDDESC\n"
                       "FOLDER\n\\\nURL\n" +
                       base +
                       "files/core/\nreadme.txt\nsettings.ini\n"
                       "FOLDER\nData\nURL\n" +
                       base +
                       "files/maps/\nmaps.zip\n"
                       "NOTE\nStart the demo with VsthDemo.\nENDNOTE\n"
                       "NAME\nMusic\nDESC\nThe soundtrack.\nENDDESC\n"
                       "FOLDER\nData\nSUBFOLDER\nSound\nURL\n" +
                       base +
                       "files/music/\nmusic.zip\n"
                       "VERSION\n1.0\nEND\n"
                       "VERSION\n" +
                       release.coreVersion + "\nEND\n"));
        writeFile(root + "sections/extras.txt",
                  crlf("NAME\nTextures\nDESC\nLarge textures.\nENDDESC\n"
                       "FOLDER\nData\nURL\n" +
                       base +
                       "files/textures/\ntextures.zip\n"
                       "VERSION\n1.0\nEND\n"));
        writeFile(root + "files/core/readme.txt", release.readme);
        writeFile(root + "files/core/settings.ini", release.settings);
        pack(mapsArchive(), root + "files/maps/maps.zip");
        pack(musicArchive(), root + "files/music/music.zip");
        pack(texturesArchive(), root + "files/textures/textures.zip");
        writeFile(root + "endnote.txt",
                  "  Thanks for playing the Vestrahold demo.  \r\n\r\nSee you on the ramparts.\r\n"
                  "\r\n \r\n");
        for (const char* banner : {"top.png", "left.png", "right.png"}) {
            QImage picture(40, 20, QImage::Format_RGB32);
            picture.fill(Qt::darkBlue);
            picture.save(QString::fromStdString(root + banner), "PNG");
        }
    }

    /// The lines of nginx's access log so far.
    std::string accessLog() const { return readFile(scratch_ + "/access.log"); }

  private:
    // A port that the system handed out just now; nginx is started on it right after.
    static int freePort() {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        close(probe);
        return port;
    }

    // The zip tool stores folder entries ("Maps/") ahead of the files in them.
    void pack(const Files& entries, const std::string& archive) const {
        const std::string stage = scratch_ + "/stage";
        QDir(QString::fromStdString(stage)).removeRecursively();
        for (const auto& [path, content] : entries) {
            writeFile(stage + "/" + path, content);
        }
        QFile::remove(QString::fromStdString(archive));
        QDir().mkpath(QFileInfo(QString::fromStdString(archive)).absolutePath());
        QProcess zip;
        zip.setWorkingDirectory(QString::fromStdString(stage));
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("-X"), QStringLiteral("-r"),
                   QString::fromStdString(archive), QStringLiteral(".")});
        EXPECT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0)
            << archive << ": " << zip.readAllStandardOutput().toStdString();
    }

    bool launch(const std::string& slowFile) const {
        stop();
        QDir().mkpath(QString::fromStdString(scratch_));
        std::string user;
        // A master started by root would hand its workers to "nobody", who may not read the tree.
        if (getuid() == 0) {
            user = std::string("user ") + getpwuid(getuid())->pw_name + " " +
                   getgrgid(getgid())->gr_name + ";\n";
        }
        const std::string& s = scratch_;
        const std::string slow =
            slowFile.empty() ? ""
                             : "location = /" + updaterPath + slowFile + " { limit_rate 32k; }\n";
        writeFile(s + "/nginx.conf",
                  user + "worker_processes 1;\ndaemon on;\npid " + s + "/nginx.pid;\nerror_log " +
                      s + "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n" +
                      "access_log " + s + "/access.log;\nclient_body_temp_path " + s +
                      "/client_body;\nproxy_temp_path " + s + "/proxy;\nfastcgi_temp_path " + s +
                      "/fastcgi;\nuwsgi_temp_path " + s + "/uwsgi;\nscgi_temp_path " + s +
                      "/scgi;\ntypes { text/plain txt; image/png png; application/zip zip; }\n"
                      "default_type application/octet-stream;\nsendfile on;\n"
                      "server {\nlisten " +
                      host_ + ";\nroot " + www_ + ";\n" + slow + "}\n}\n");
        QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (nginx.isEmpty()) {
            nginx = QStringLiteral("/usr/sbin/nginx");
        }
        QProcess server;
        server.start(nginx, {QStringLiteral("-p"), QString::fromStdString(s), QStringLiteral("-e"),
                             QString::fromStdString(s + "/error.log"), QStringLiteral("-c"),
                             QString::fromStdString(s + "/nginx.conf")});
        // The master has bound its port when the starting process returns, but writes its pid
        // file only afterwards; without it, the stop script could not end the server.
        return server.waitForFinished(10000) && server.exitStatus() == QProcess::NormalExit &&
               server.exitCode() == 0 &&
               waitUntil([&s] { return !readFile(s + "/nginx.pid").empty(); });
    }

    std::string www_;
    std::string scratch_;
    std::string host_;
};

/// The program's wizard, built as the program builds it, and the clicks of a player on it.
class Wizard {
  public:
    Wizard() {
        // A new start of the program: a run of its own, whose text areas begin empty.
        gui_ = std::make_unique<TestGUI>(wizardPages());
        EXPECT_TRUE(waitForBanners(*gui_));
    }
    ~Wizard() {
        // The run must end before the pages and widgets it posts to go.
        gui_->getPage<InstallPage>()->waitForRun();
    }
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    QPushButton* button(const char* name) const {
        return gui_->frame()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    void next() const {
        QPushButton* next = button("next");
        ASSERT_TRUE(next->isEnabled()) << "Next is disabled";
        next->click();
        // The page's work runs in the background, with Prev and Next off until it is done.
        ASSERT_TRUE(waitForPageWork(*gui_));
    }

    /// Next on `count` pages, from the current one.
    void pass(int count) const {
        for (int page = 0; page < count; ++page) {
            ASSERT_NO_FATAL_FAILURE(next());
        }
    }

    /// Opens the directory chooser and picks `path`, an existing folder.
    void chooseDirectory(const std::string& path) const {
        const QString wanted = QString::fromStdString(path);
        const ModalRun run =
            answerModal<QFileDialog>([this] { button("dirchoose")->click(); },
                                     [&wanted](QFileDialog& chooser) {
                                         chooser.setDirectory(wanted);
                                         EXPECT_EQ(chooser.selectedFiles(), QStringList{wanted});
                                         // As the chooser's own button does: QFileDialog::accept is
                                         // protected.
                                         static_cast<QDialog&>(chooser).accept();
                                     });
        EXPECT_TRUE(run.opened) << "no directory chooser";
        EXPECT_EQ(button("dirchoose")->text().toStdString(), path + "/");
    }

    /// Sets an option of the options page by clicking its box when it differs.
    void option(const char* text, bool on) const {
        for (QCheckBox* box : gui_->frame()->findChildren<QCheckBox*>()) {
            // The label without its mnemonic's marker.
            if (QString(box->text()).remove(u'&') == QString::fromLatin1(text)) {
                if (box->isChecked() != on) {
                    box->click();
                }
                EXPECT_EQ(box->isChecked(), on) << text;
                return;
            }
        }
        ADD_FAILURE() << "no option " << text;
    }

    /// The selection page's boxes by section name: "on" or "off", and ", locked" when disabled.
    std::map<std::string, std::string> sectionBoxes() const {
        std::map<std::string, std::string> boxes;
        for (const QCheckBox* box : sectionBox(nullptr)) {
            boxes[box->text().toStdString()] =
                std::string(box->isChecked() ? "on" : "off") + (box->isEnabled() ? "" : ", locked");
        }
        return boxes;
    }

    void clickSection(const char* name) const {
        for (QCheckBox* box : sectionBox(name)) {
            box->click();
            return;
        }
        ADD_FAILURE() << "no section " << name;
    }

    /// Next into the installation; `whileRunning` acts while the run goes on.
    void install(const std::function<void()>& whileRunning = {}) const {
        next();
        EXPECT_FALSE(button("prev")->isEnabled());
        if (whileRunning) {
            whileRunning();
        }
        EXPECT_TRUE(
            waitUntil([this] { return console().find("Install Finished.\n") != npos; }, 60s))
            << console();
        gui_->getPage<InstallPage>()->waitForRun();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(button("next")->isEnabled());
        EXPECT_FALSE(button("exit")->isEnabled());
    }

    /// Next to the closing page, which leaves Exit as the only way out.
    void finish() const {
        next();
        EXPECT_FALSE(button("prev")->isEnabled());
        EXPECT_FALSE(button("next")->isEnabled());
        EXPECT_TRUE(button("exit")->isEnabled());
    }

    /// The notes that the closing page shows.
    std::string shownNotes() const {
        const auto* view = gui_->frame()->findChild<TextAreaView*>(QStringLiteral("installnotes"));
        // The view follows its text area through the event loop.
        waitUntil([this, view] {
            return view->toPlainText().toStdString() == gui_->run().notes().text();
        });
        return view->toPlainText().toStdString();
    }

    std::string console() const { return gui_->run().status().text(); }

    /// The line beside the progress bar once the run has ended, with no rate, after the label
    /// has read the run's progress a few more times.
    std::string runStatus(const std::string& start) const {
        const auto* label = gui_->frame()->findChild<QLabel*>(QStringLiteral("runstatus"));
        waitUntil([&] {
            const std::string text = label->text().toStdString();
            return label->isVisible() && text.starts_with(start) && text.ends_with(" written");
        });
        QTest::qWait(1000);
        return label->text().toStdString();
    }

  private:
    static constexpr auto npos = std::string::npos;

    std::vector<QCheckBox*> sectionBox(const char* name) const {
        std::vector<QCheckBox*> found;
        auto* panel = gui_->frame()->findChild<QWidget*>(QStringLiteral("sectionspanel"));
        if (panel == nullptr) {
            ADD_FAILURE() << "no sections panel";
            return found;
        }
        for (QCheckBox* box : panel->findChildren<QCheckBox*>()) {
            if (name == nullptr || box->text() == QString::fromLatin1(name)) {
                found.push_back(box);
            }
        }
        return found;
    }

    std::unique_ptr<InstallerGUI> gui_;
};

/// A home folder for the whole binary (Qt keeps the chooser's settings under it and caches that
/// place at first use), a fresh install directory and update server for every test.
class EndToEndTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // As the program's entry routine does, so that the error log reads as a player's would.
        routeFailuresToErrorLog();
        if (inChild()) {
            return;
        }
        home_ = new QTemporaryDir;  // NOLINT(cppcoreguidelines-owning-memory)
        qputenv("HOME", home_->path().toUtf8());
    }
    static void TearDownTestSuite() {
        delete home_;  // NOLINT(cppcoreguidelines-owning-memory)
        home_ = nullptr;
    }

    void SetUp() override {
        if (inChild()) {
            setServerHostForTests(qEnvironmentVariable(hostVariable).toStdString());
            return;
        }
        ASSERT_TRUE(home_->isValid());
        ASSERT_TRUE(QDir(QString::fromStdString(home() + "/Games")).removeRecursively());
        work_.emplace();
        ASSERT_TRUE(work_->isValid());
        server_.emplace(work_->path());
        ASSERT_TRUE(server_->start()) << readFile(work_->path().toStdString() + "/nginx/error.log");
        setServerHostForTests(server_->host());
        qputenv(hostVariable, QByteArray::fromStdString(server_->host()));
        server_->publish(release_);
    }

    // From the environment, which a death test's child shares with its parent.
    static std::string home() { return QDir::homePath().toStdString(); }
    /// The directory page's first offer, made so that the wizard can go on with it.
    static std::string defaultDir() {
        const std::string dir = home() + "/Games/Vsth/Demo/";
        QDir().mkpath(QString::fromStdString(dir));
        return dir;
    }

    void publish() const { server_->publish(release_); }

    /// Checks the files that a run leaves in the working folder of `dir`: the installed versions,
    /// the status log (the whole console), the one new install-notes file (whose text follows
    /// the end notes) and the error log.
    void checkWorkingFolder(const std::string& console, const std::string& dir,
                            const std::string& versions, const std::string& notes,
                            const std::string& errors = "") {
        const std::string work = dir + "Installer/";
        EXPECT_EQ(readFile(work + "installedversions.txt"), versions);

        // Saved once more when the run has finished: the console up to its last line.
        const std::string finished = "Install Finished.\n";
        const std::size_t end = console.find(finished);
        ASSERT_NE(end, std::string::npos) << console;
        EXPECT_EQ(readFile(work + "installer_status.log.txt"),
                  console.substr(0, end + finished.size()) + "\r\n");

        const QStringList written =
            QDir(QString::fromStdString(work))
                .entryList({QStringLiteral("install_notes_*.txt")}, QDir::Files, QDir::Name);
        QStringList fresh;
        for (const QString& name : written) {
            if (!notesBefore_.contains(name)) {
                fresh.append(name);
            }
        }
        notesBefore_ = written;
        ASSERT_EQ(fresh.size(), 1) << written.join(' ').toStdString();
        const std::string notesPath = work + fresh.first().toStdString();
        EXPECT_EQ(readFile(notesPath), notes + "\r\n");

        const std::string errorLog = errorLogOf(dir);
        if (errors.empty()) {
            EXPECT_EQ(errorLog, "");
        } else {
            EXPECT_NE(errorLog.find(errors), std::string::npos) << errorLog;
        }
    }

    inline static QTemporaryDir* home_ = nullptr;
    // Neither is made in a death test's child, which ends without cleaning up.
    std::optional<QTemporaryDir> work_;
    std::optional<UpdateServer> server_;
    Release release_;
    QStringList notesBefore_;
};

TEST_F(EndToEndTest, FirstInstallIntoAChosenEmptyDirectory) {
    const std::string dir = home() + "/Vestrahold";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.next());
    wizard.chooseDirectory(dir);
    ASSERT_NO_FATAL_FAILURE(wizard.next());
    ASSERT_NO_FATAL_FAILURE(wizard.next());
    EXPECT_EQ(wizard.sectionBoxes(), (std::map<std::string, std::string>{
                                         {"Core", "on"}, {"Music", "on"}, {"Textures", "on"}}));
    wizard.install();
    expectLinesInOrder(
        wizard.console(),
        {"Starting section: Core",
         "Checking: readme.txt",
         "Current File Size: 0",
         "New File Size: " + std::to_string(release_.readme.size()),
         "The File readme.txt is out of date.",
         "Downloaded: " + dir + "/readme.txt\t\t",
         "Checking: settings.ini",
         "Checking: maps.zip",
         "Checking: Maps/",
         "Finished  with Zip File: maps.zip",
         "Done with section: Core",
         "Starting section: Music",
         "Checking: Music/",
         "Checking: Music/theme.ogg",
         "Current File Size: 0",
         "New File Size: 40000",
         "The File Music/theme.ogg is out of date.",
         "Starting Download and Extraction of: " + dir + "/Data/Sound/Music/theme.ogg",
         "Downloaded And Extracted: " + dir + "/Data/Sound/Music/theme.ogg\t\t",
         "Finished  with Zip File: music.zip",
         "Done with section: Music",
         "Starting section: Textures",
         "Finished  with Zip File: textures.zip",
         "Done with section: Textures",
         "Install Finished."});
    // Beside the bar, the whole run: at least every byte of the plain files and of the
    // textures (which do not pack), at most all the files published twice over.
    const std::string status = wizard.runStatus("Section 3 of 3, ");
    std::smatch amount;
    ASSERT_TRUE(std::regex_match(status, amount,
                                 std::regex(R"(Section 3 of 3, ([0-9.]+) (KB|MB) written)")))
        << status;
    const double received =
        std::stod(amount[1].str()) * (amount[2].str() == "MB" ? 1024.0 * 1024.0 : 1024.0);
    const auto published = static_cast<double>(
        server_->sizeOf({"files/core/readme.txt", "files/core/settings.ini", "files/maps/maps.zip",
                         "files/music/music.zip", "files/textures/textures.zip"}));
    // Three significant digits: the shown number is within half a percent.
    EXPECT_GE(received * 1.005,
              static_cast<double>(release_.readme.size() + release_.settings.size() + 2 * 400000));
    EXPECT_LE(received, 2 * published);
    wizard.finish();

    EXPECT_EQ(tree(dir + "/"), installed(release_));
    checkWorkingFolder(wizard.console(), dir + "/",
                       record("Core", "1.0") + record("Music", "1.0") + record("Textures", "1.0"),
                       endNotes + "\n\n\n" + coreNote);
    const std::string shown = wizard.shownNotes();
    EXPECT_TRUE(shown.starts_with(endNotes + "\n\n\n" + coreNote +
                                  "In case you ever need to re-read this information, it has "
                                  "been saved as " +
                                  dir + "/Installer/install_notes_"))
        << shown;
}

TEST_F(EndToEndTest, ASecondRunFindsEverythingUpToDateAndWritesNothingButItsRecords) {
    const std::string dir = defaultDir();
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    checkWorkingFolder(console, dir,
                       record("Core", "1.0") + record("Music", "1.0") + record("Textures", "1.0"),
                       endNotes + "\n\n\n" + coreNote);
    const auto written = stamps(dir);

    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
    EXPECT_EQ(wizard.sectionBoxes(),
              (std::map<std::string, std::string>{
                  {"Core", "on, locked"}, {"Music", "on, locked"}, {"Textures", "on, locked"}}));
    wizard.install();
    wizard.finish();

    // The run's lines, between the selection's downloads and the closing page's.
    const std::string run =
        "Starting section: Core\nDone with section: Core\n"
        "Starting section: Music\nDone with section: Music\n"
        "Starting section: Textures\nDone with section: Textures\nInstall Finished.\n";
    console = wizard.console();
    EXPECT_EQ(console.substr(console.find("Starting section: Core"), run.size()), run) << console;
    EXPECT_EQ(tree(dir), installed(release_));
    EXPECT_EQ(stamps(dir), written);
    checkWorkingFolder(
        console, dir, carried("Core", "1.0") + carried("Music", "1.0") + carried("Textures", "1.0"),
        endNotes + "\n\n\n");
}

TEST_F(EndToEndTest, AnUpdateFetchesTheChangedSectionAndOnlyTheFilesThatDiffer) {
    const std::string dir = defaultDir();
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    const Release first = release_;
    checkWorkingFolder(console, dir,
                       record("Core", "1.0") + record("Music", "1.0") + record("Textures", "1.0"),
                       endNotes + "\n\n\n" + coreNote);
    auto unchanged = stamps(dir);

    release_.coreVersion = "1.1";
    release_.readme =
        "Vestrahold demo 1.1\r\nRun VsthDemo to start.\r\nThe intro can be skipped.\r\n";
    // The same length with other content: judged by its length, it is up to date.
    release_.settings = "[Video]\r\nWidth=1920\r\n";
    publish();
    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
    EXPECT_EQ(wizard.sectionBoxes(),
              (std::map<std::string, std::string>{
                  {"Core", "on"}, {"Music", "on, locked"}, {"Textures", "on, locked"}}));
    wizard.install();
    wizard.finish();

    console = wizard.console();
    expectLinesInOrder(
        console,
        {"Starting section: Core", "Checking: readme.txt",
         "Current File Size: " + std::to_string(first.readme.size()),
         "New File Size: " + std::to_string(release_.readme.size()),
         "The File readme.txt is out of date.", "Downloaded: " + dir + "readme.txt",
         "Checking: settings.ini", "The File settings.ini is up to date.", "Checking: maps.zip",
         "Finished  with Zip File: maps.zip", "Done with section: Core", "Starting section: Music",
         "Done with section: Music", "Starting section: Textures", "Done with section: Textures",
         "Install Finished."});
    for (const char* entry : {"Maps/harbour.map", "Maps/fortress.map"}) {
        EXPECT_NE(console.find("The File " + std::string(entry) + " is up to date.\n"),
                  std::string::npos)
            << entry;
    }
    Files expected = installed(release_);
    expected["settings.ini"] = first.settings;
    EXPECT_EQ(tree(dir), expected);
    // Only the changed file was written again; up-to-date entries were read through.
    auto now = stamps(dir);
    EXPECT_NE(now["readme.txt"], unchanged["readme.txt"]);
    now.erase("readme.txt");
    unchanged.erase("readme.txt");
    EXPECT_EQ(now, unchanged);
    checkWorkingFolder(console, dir,
                       carried("Music", "1.0") + carried("Textures", "1.0") + record("Core", "1.1"),
                       endNotes + "\n\n\n" + coreNote);
}

TEST_F(EndToEndTest, UpdatingInstalledSectionsOnlyLeavesANeverInstalledSectionOut) {
    const std::string dir = defaultDir();
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.clickSection("Textures");
        EXPECT_EQ(wizard.sectionBoxes(),
                  (std::map<std::string, std::string>{
                      {"Core", "on"}, {"Music", "on"}, {"Textures", "off"}}));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    EXPECT_EQ(tree(dir), installed(release_, false));
    checkWorkingFolder(console, dir, record("Core", "1.0") + record("Music", "1.0"),
                       endNotes + "\n\n\n" + coreNote);

    release_.coreVersion = "1.1";
    publish();
    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.pass(2));
    wizard.option("Update Installed Sections Only", true);
    ASSERT_NO_FATAL_FAILURE(wizard.next());
    EXPECT_EQ(wizard.sectionBoxes(),
              (std::map<std::string, std::string>{
                  {"Core", "on"}, {"Music", "on, locked"}, {"Textures", "off, locked"}}));
    wizard.install();
    wizard.finish();

    EXPECT_EQ(tree(dir), installed(release_, false));
    EXPECT_EQ(wizard.console().find("Checking: textures.zip"), std::string::npos);
    checkWorkingFolder(wizard.console(), dir, carried("Music", "1.0") + record("Core", "1.1"),
                       endNotes + "\n\n\n" + coreNote);
}

TEST_F(EndToEndTest, AnOutdatedUpdaterEndsWithoutInstallingWhenTheAnswerIsNo) {
    const std::string dir = defaultDir();
    const std::string question = home() + "/question.txt";
    if (!inChild()) {
        release_.updaterVersion = "Vsth Demo Updater 2";
        publish();
    }
    qputenv(childVariable, "1");
    EXPECT_EXIT(
        {
            QTimer answer;
            answer.setInterval(20);
            QObject::connect(&answer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box != nullptr) {
                    writeFile(question, box->text().toStdString());
                    box->button(QMessageBox::No)->click();
                }
            });
            answer.start();
            const Wizard wizard;
            wizard.pass(2);
        },
        testing::ExitedWithCode(0), "");
    qunsetenv(childVariable);
    EXPECT_TRUE(readFile(question).starts_with(
        "This Installer is outdated, and you can not continue with an outdated version."))
        << readFile(question);
    // Only what the options page prepares before it asks.
    EXPECT_EQ(errorLogOf(dir), "");
    EXPECT_EQ(tree(dir, true), (Files{{"Installer/", ""},
                                      {"Installer/installer_error.log.txt",
                                       readFile(dir + "Installer/installer_error.log.txt")},
                                      {"temp/", ""},
                                      {"temp/version.txt", "Vsth Demo Updater 2\r\n"}}));
}

TEST_F(EndToEndTest, AServerThatStopsInAnArchiveFailsTheSectionUntilTheNextRunCompletesIt) {
    const std::string dir = defaultDir();
    ASSERT_TRUE(server_->start("files/textures/textures.zip"));
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install([this, &wizard] {
            // The textures trickle out: the server goes while their archive is being read.
            EXPECT_TRUE(waitUntil(
                [&wizard] {
                    return wizard.console().find("Checking: Textures/\n") != std::string::npos;
                },
                30s));
            server_->stop();
        });
        expectLinesInOrder(
            wizard.console(),
            {"Done with section: Music", "Starting section: Textures", "Checking: textures.zip",
             "Checking: Textures/", "Finished  with Zip File: textures.zip",
             "Done with section: Textures", "Install Finished."});
        wizard.finish();
        console = wizard.console();
    }
    // Only whole files: a texture is there complete or not at all, and nothing else is.
    Files left = tree(dir);
    for (const auto& [path, content] : texturesArchive()) {
        if (const auto found = left.find("Data/" + path); found != left.end()) {
            EXPECT_TRUE(found->second == content) << path;
            left.erase(found);
        }
    }
    left.erase("Data/Textures/");
    EXPECT_EQ(left, installed(release_, false));
    // No end notes either: the server is gone.
    checkWorkingFolder(
        console, dir, record("Core", "1.0") + record("Music", "1.0"),
        "\n\n\n" + coreNote + "Post-Installation Notes for Textures\n" + importantNote + "\n\n",
        "textures.zip");

    ASSERT_TRUE(server_->start());
    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
    EXPECT_EQ(wizard.sectionBoxes(),
              (std::map<std::string, std::string>{
                  {"Core", "on, locked"}, {"Music", "on, locked"}, {"Textures", "on"}}));
    wizard.install();
    wizard.finish();
    EXPECT_EQ(tree(dir), installed(release_));
    checkWorkingFolder(wizard.console(), dir,
                       carried("Core", "1.0") + carried("Music", "1.0") + record("Textures", "1.0"),
                       endNotes + "\n\n\n");
}

TEST_F(EndToEndTest, AServerThatStopsInAPlainFileKeepsTheOldFileAndTheNextRunTakesUpTheRest) {
    const std::string dir = defaultDir();
    ASSERT_TRUE(server_->start());
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    const Release before = release_;
    // A new version whose read-me is large and trickles out; the server goes in the middle.
    release_.coreVersion = "1.1";
    release_.readme = noise(300000, 4);
    publish();
    ASSERT_TRUE(server_->start("files/core/readme.txt"));
    console.clear();
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install([&] {
            const std::string partial = ReplacingFile::partialPath(dir + "readme.txt");
            EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(partial); }, 30s));
            // Long enough for some of it to arrive.
            std::this_thread::sleep_for(1s);
            server_->stop();
        });
        wizard.finish();
        console = wizard.console();
    }
    EXPECT_EQ(readFile(dir + "readme.txt"), before.readme);
    Files left = tree(dir);
    const std::string partialName = ".readme.txt.vsth-partial";
    ASSERT_TRUE(left.contains(partialName)) << "kept for the next run";
    const std::size_t held = left[partialName].size();
    EXPECT_TRUE(held > 0 && release_.readme.starts_with(left[partialName]));
    left.erase(partialName);
    EXPECT_EQ(left, installed(before));

    // nginx serves the rest: one Range request, answered 206.
    ASSERT_TRUE(server_->start());
    Wizard wizard;
    ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
    wizard.install();
    wizard.finish();
    EXPECT_EQ(tree(dir), installed(release_));
    const std::string log = server_->accessLog();
    EXPECT_NE(log.find("GET /" + updaterPath + "files/core/readme.txt HTTP/1.1\" 206"),
              std::string::npos);
}

// The studio's whole release, as docs/publishing.md tells it: the tree, its manifest written by
// vsth-publish and signed with minisign, served by nginx to a build that trusts the key.
TEST_F(EndToEndTest, ASignedReleaseInstallsRefusesWhatItDoesNotListAndRepairsDamage) {
    const MinisignKeyPair studio(work_->path().toStdString() + "/keys");
    const auto signRelease = [&] {
        ASSERT_EQ(QProcess::execute(
                      QStringLiteral(PUBLISH_PATH),
                      {QStringLiteral("manifest"), QString::fromStdString(server_->root())}),
                  0);
        studio.sign(server_->root() + "release.manifest");
    };
    ASSERT_NO_FATAL_FAILURE(signRelease());
    setTrustedKeyForTests(studio.publicKey());
    const std::string dir = defaultDir();
    std::string console;
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    EXPECT_EQ(tree(dir), installed(release_));
    EXPECT_EQ(errorLogOf(dir), "");

    // A new release of Core; then someone on the path changes the readme, and the player's
    // settings file is damaged without changing its size.
    release_.coreVersion = "1.1";
    publish();
    ASSERT_NO_FATAL_FAILURE(signRelease());
    std::string forged = release_.readme;
    forged[0] = 'v';
    writeFile(server_->root() + "files/core/readme.txt", forged);
    std::filesystem::remove(dir + "readme.txt");
    std::string damaged = release_.settings;
    damaged[1] = 'A';
    writeFile(dir + "settings.ini", damaged);
    console.clear();
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
        console = wizard.console();
    }
    expectLinesInOrder(console,
                       {"Checking: readme.txt", "The File readme.txt is out of date.",
                        "Checking: settings.ini", "The File settings.ini is out of date."});
    // The section failed, so nothing of it is applied: the damaged file waits for the section
    // to install whole.
    EXPECT_FALSE(std::filesystem::exists(dir + "readme.txt"));
    EXPECT_EQ(readFile(dir + "settings.ini"), damaged);
    const std::string errors = errorLogOf(dir);
    for (const std::string& part : {std::string("readme.txt does not match the signed release"),
                                    sha256Of(release_.readme), sha256Of(forged)}) {
        EXPECT_NE(errors.find(part), std::string::npos) << part << "\n" << errors;
    }

    // Once the server serves what the release lists again, the section installs, repaired.
    writeFile(server_->root() + "files/core/readme.txt", release_.readme);
    {
        Wizard wizard;
        ASSERT_NO_FATAL_FAILURE(wizard.pass(3));
        wizard.install();
        wizard.finish();
    }
    EXPECT_EQ(tree(dir), installed(release_));
    setTrustedKeyForTests("");
}

/// How the headless updater ended and what it wrote.
struct Headless {
    int code = -1;
    std::string out;
    std::string err;
};

/// Runs the headless updater as a launcher runs it, against the server at `host` and, for a
/// signed build, with `key`; `meanwhile` runs while it works.
Headless runHeadless(const std::string& host, const QStringList& arguments,
                     const std::string& key = {},
                     const std::function<void(QProcess&)>& meanwhile = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UPDATER_TEST_HOST"), QString::fromStdString(host));
    environment.insert(QStringLiteral("UPDATER_TEST_KEY"), QString::fromStdString(key));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VSTH_UPDATE_PATH), arguments);
    EXPECT_TRUE(process.waitForStarted());
    if (meanwhile) {
        meanwhile(process);
    }
    EXPECT_TRUE(process.waitForFinished(120000)) << "the headless updater did not end";
    Headless end;
    end.out = process.readAllStandardOutput().toStdString();
    end.err = process.readAllStandardError().toStdString();
    end.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return end;
}

/// What a run leaves for the player and for the next run: the install tree, the installed
/// versions, the status log and the newest saved notes.
struct RunFiles {
    Files tree;
    std::string record;
    std::string statusLog;
    std::string notes;

    bool operator==(const RunFiles&) const = default;
};

void PrintTo(const RunFiles& files, std::ostream* out) {
    *out << files.tree.size() << " files; record:\n"
         << files.record << "\nstatus log:\n"
         << files.statusLog << "\nnotes:\n"
         << files.notes;
}

RunFiles runFiles(const std::string& dir) {
    const std::string work = dir + "Installer/";
    const QStringList notes =
        QDir(QString::fromStdString(work))
            .entryList({QStringLiteral("install_notes_*.txt")}, QDir::Files, QDir::Name);
    return {tree(dir), readFile(work + "installedversions.txt"),
            readFile(work + "installer_status.log.txt"),
            notes.isEmpty() ? "" : readFile(work + notes.last().toStdString())};
}

/// Puts `from`'s files in the place of `dir`'s.
void restore(const std::string& from, const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::copy(from, dir, std::filesystem::copy_options::recursive);
}

// The same choices through the wizard and through the headless updater, from the same start:
// the same files, the same record, the same status log and notes.
TEST_F(EndToEndTest, TheHeadlessUpdaterLeavesWhatTheWizardLeaves) {
    const std::string dir = defaultDir();
    const std::string start = work_->path().toStdString() + "/start";
    struct Case {
        const char* name;
        std::function<void()> before;
        bool installedOnly;
        int code;
    };
    const auto installAll = [&] {
        ASSERT_EQ(
            runHeadless(server_->host(), {QStringLiteral("--dir"), QString::fromStdString(dir)})
                .code,
            0);
    };
    const std::vector<Case> cases = {
        {"a first install", [] {}, false, 0},
        {"an update of one section",
         [&] {
             installAll();
             release_.coreVersion = "1.1";
             release_.readme = "Vestrahold demo 1.1\r\nRun VsthDemo to start.\r\n";
             publish();
         },
         false, 0},
        {"installed sections only",
         [&] {
             release_ = Release{};
             publish();
             ASSERT_EQ(
                 runHeadless(server_->host(), {QStringLiteral("--dir"), QString::fromStdString(dir),
                                               QStringLiteral("--sections=Core,Music")})
                     .code,
                 0);
             release_.coreVersion = "1.2";
             publish();
         },
         true, 0},
        {"a file that the server lost",
         [&] {
             release_ = Release{};
             publish();
             std::filesystem::remove(server_->root() + "files/core/settings.ini");
         },
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_NO_FATAL_FAILURE(c.before());
        std::filesystem::remove_all(start);
        std::filesystem::copy(dir, start, std::filesystem::copy_options::recursive);

        {
            const Wizard wizard;
            ASSERT_NO_FATAL_FAILURE(wizard.pass(2));
            wizard.option("Update Installed Sections Only", c.installedOnly);
            ASSERT_NO_FATAL_FAILURE(wizard.next());
            wizard.install();
            wizard.finish();
        }
        const RunFiles byWizard = runFiles(dir);
        ASSERT_NE(byWizard.statusLog.find("Install Finished."), std::string::npos);
        ASSERT_FALSE(byWizard.notes.empty());

        restore(start, dir);
        QStringList arguments{QStringLiteral("--dir"), QString::fromStdString(dir)};
        if (c.installedOnly) {
            arguments.append(QStringLiteral("--installed-only"));
        }
        const Headless headless = runHeadless(server_->host(), arguments);
        EXPECT_EQ(headless.code, c.code) << headless.err;
        EXPECT_EQ(runFiles(dir), byWizard);
        // The same lines on the standard output as in the status log, and then the notes.
        EXPECT_TRUE(
            headless.out.starts_with(byWizard.statusLog.substr(0, byWizard.statusLog.size() - 2)))
            << headless.out;
    }
}

TEST_F(EndToEndTest, TheHeadlessUpdatersExitCodes) {
    const std::string dir = defaultDir();
    const QString target = QString::fromStdString(dir);
    struct Case {
        const char* name;
        std::function<void()> before;
        QStringList arguments;
        int code;
        std::string said;    // a part of its message
        std::string host{};  // none: the test's server
        std::string key{};
    };
    const MinisignKeyPair studio(work_->path().toStdString() + "/keys");
    writeFile(work_->path().toStdString() + "/a file", "x");
    const std::vector<Case> cases = {
        {"a file the server lost",
         [&] { std::filesystem::remove(server_->root() + "files/textures/textures.zip"); },
         {QStringLiteral("--dir"), target},
         1,
         "1 section failed:\n  Textures: "},
        {"the rest installed", [&] { publish(); }, {QStringLiteral("--dir"), target}, 0, ""},
        {"and then up to date", [] {}, {QStringLiteral("--dir"), target}, 0, ""},
        {"no server",
         [] {},
         {QStringLiteral("--dir"), target},
         2,
         "the update server could not be reached",
         refusingHost()},
        {"a release without its signature",
         [] {},
         {QStringLiteral("--dir"), target},
         3,
         "the server's release was refused",
         "",
         studio.publicKey()},
        {"an older updater",
         [&] {
             release_.updaterVersion = "Vsth Demo Updater 2";
             publish();
         },
         {QStringLiteral("--dir"), target},
         4,
         "this updater is outdated; the newest one is at http://"},
        {"a folder that cannot be made",
         [] {},
         {QStringLiteral("--dir"), work_->path() + QStringLiteral("/a file/Demo")},
         5,
         "cannot be used: it cannot be made"},
        {"an unknown argument", [] {}, {QStringLiteral("--colour")}, 64, "unknown argument"},
        {"an unknown section",
         [&] {
             release_ = Release{};
             publish();
         },
         {QStringLiteral("--dir"), target, QStringLiteral("--sections"), QStringLiteral("Nope")},
         64,
         "the server offers no section named \"Nope\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const Headless end =
            runHeadless(c.host.empty() ? server_->host() : c.host, c.arguments, c.key);
        EXPECT_EQ(end.code, c.code) << end.err;
        EXPECT_NE(end.err.find(c.said), std::string::npos) << end.err;
    }
}

TEST_F(EndToEndTest, AnInterruptedHeadlessRunStopsBetweenFilesAndTheNextOneCompletes) {
    const std::string dir = defaultDir();
    // The read-me trickles out: the interruption comes while it is fetched.
    release_.readme = noise(200000, 5);
    publish();
    ASSERT_TRUE(server_->start("files/core/readme.txt"));
    const QStringList arguments{QStringLiteral("--dir"), QString::fromStdString(dir)};
    const Headless end = runHeadless(server_->host(), arguments, {}, [](QProcess& process) {
        EXPECT_TRUE(waitUntil(
            [&process] {
                process.waitForReadyRead(10);
                return process.peek(1 << 20).contains("Checking: readme.txt");
            },
            30s));
        kill(static_cast<pid_t>(process.processId()), SIGINT);
    });
    EXPECT_EQ(end.code, 130) << end.err;
    EXPECT_NE(end.err.find("interrupted"), std::string::npos) << end.err;
    // The file under way was finished, and waits for the next run to take it up; nothing after
    // it was begun. The section did not end, so nothing of it is applied or on record.
    EXPECT_FALSE(std::filesystem::exists(dir + "readme.txt"));
    EXPECT_EQ(readFile(ReplacingFile::partialPath(dir + "readme.txt")), release_.readme);
    EXPECT_FALSE(std::filesystem::exists(dir + "settings.ini"));
    EXPECT_EQ(readFile(dir + "Installer/installedversions.txt"), "");

    ASSERT_TRUE(server_->start());
    EXPECT_EQ(runHeadless(server_->host(), arguments).code, 0);
    EXPECT_EQ(tree(dir), installed(release_));
}

TEST_F(EndToEndTest, TheHeadlessUpdatersEventsAndList) {
    const std::string dir = defaultDir();
    const QString target = QString::fromStdString(dir);
    const Headless listed =
        runHeadless(server_->host(), {QStringLiteral("--list"), QStringLiteral("--dir"), target});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "Core\t0\t-\t1.0\tticked\nMusic\t1\t-\t1.0\tticked\nTextures\t0\t-\t1.0\tticked\n");
    EXPECT_EQ(tree(dir), Files{});

    const Headless run =
        runHeadless(server_->host(), {QStringLiteral("--json"), QStringLiteral("--dir"), target});
    EXPECT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::int64_t transferred = 0;
    std::int64_t written = -1;
    int objects = 0;
    while (std::getline(lines, line)) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        const QJsonObject object = document.object();
        ++objects;
        const QString event = object.value(QStringLiteral("event")).toString();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        if (event == QStringLiteral("transfer_done") &&
            (kind == QStringLiteral("section_file") || kind == QStringLiteral("extraction"))) {
            transferred += object.value(QStringLiteral("done")).toInteger();
        } else if (event == QStringLiteral("run_finished")) {
            written = object.value(QStringLiteral("bytes_written")).toInteger();
        }
    }
    EXPECT_GT(objects, 20);
    // The bytes the events count are the bytes of every file the run put in place.
    std::int64_t onDisk = 0;
    for (const auto& [path, content] : tree(dir)) {
        onDisk += static_cast<std::int64_t>(content.size());
    }
    EXPECT_EQ(written, onDisk);
    EXPECT_EQ(transferred, onDisk);
}

}  // namespace
