#include "support/BrowserControl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <sys/wait.h>
#endif

#include "support/CapturedOutput.h"
#include "support/QtWait.h"

namespace {

namespace fs = std::filesystem;

#ifdef __APPLE__
constexpr const char* OPENER = "open";
#else
constexpr const char* OPENER = "xdg-open";
#endif

#ifdef _WIN32
// A stand-in program's file name.
std::string programFile(const std::string& name) {
    return name + ".exe";
}

// The system's own words for a program file that is not there.
std::string fileNotFoundText() {
    std::array<char, 512> text{};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_FILE_NOT_FOUND, 0, text.data(),
                                        static_cast<DWORD>(text.size()), nullptr);
    std::string message(text.data(), length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}
#else
std::string programFile(const std::string& name) {
    return name;
}

std::string fileNotFoundText() {
    return std::strerror(ENOENT);
}
#endif

// One started program: its name, then its arguments.
using Invocation = std::vector<std::string>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> lines(const std::string& text, const std::string& end) {
    std::vector<std::string> result;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t stop = text.find(end, start);
        if (stop == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, stop - start));
        start = stop + end.size();
    }
    return result;
}

/// Sets PATH while it lives, then puts the old value back. On Windows the folder is made the
/// current one as well: a program is looked for there before the system folders, which hold a
/// real rundll32.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& path) {
        if (qEnvironmentVariableIsSet("PATH")) {
            old_ = qgetenv("PATH");
        }
        qputenv("PATH", QByteArray::fromStdString(path));
#ifdef _WIN32
        QDir::setCurrent(QString::fromStdString(path));
#endif
    }
    ~ScopedPath() {
        if (old_) {
            qputenv("PATH", *old_);
        } else {
            qunsetenv("PATH");
        }
#ifdef _WIN32
        QDir::setCurrent(current_);
#endif
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

  private:
    std::optional<QByteArray> old_;
    QString current_ = QDir::currentPath();
};

/// Stand-ins for the programs the launcher starts. Each appends a line "--- <its name>" and
/// then its arguments, one a line, to a record file, and exits with the code in a file. They
/// sit in three directories for PATH: `all_` holds every one, `openerOnly_` only the desktop
/// opener, `none_` nothing. Their "#!/bin/sh" and shell built-ins do not need PATH; on Windows
/// they are copies of one statically linked program.
class BrowserControlTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        for (const fs::path& dir : {all_, openerOnly_, none_}) {
            fs::create_directory(dir);
        }
        for (const char* name : {"netscape", "rundll32", OPENER}) {
            addStandIn(all_ / name);
        }
        addStandIn(openerOnly_ / OPENER);
        setExitCode(0);
    }

    void TearDown() override {
        // Detached stand-ins finish on their own; wait for them so that no test sees another's.
        EXPECT_TRUE(waitUntil([this] { return !standInRuns(); }));
#ifndef _WIN32
        int status = 0;
        const pid_t child = waitpid(-1, &status, WNOHANG);
        const int error = errno;
        EXPECT_EQ(child, -1) << "a child of the test is left behind";
        EXPECT_EQ(error, ECHILD);
#endif
    }

    void setExitCode(int code) {
        writeFile(root_ / "exit-code", std::to_string(code) + "\n");
    }

    /// The programs started since the last call. It waits until `expected` of them are recorded
    /// and no stand-in runs any more, so that one started too many shows as well.
    std::vector<Invocation> takeInvocations(std::size_t expected) {
        EXPECT_TRUE(waitUntil([&] { return recorded().size() >= expected && !standInRuns(); }));
        std::vector<Invocation> result = recorded();
        fs::remove(record_);
        return result;
    }

    QTemporaryDir temp_;
    const fs::path root_{temp_.path().toStdString()};
    const fs::path all_ = root_ / "all";
    const fs::path openerOnly_ = root_ / "opener-only";
    const fs::path none_ = root_ / "none";

  private:
#ifdef _WIN32
    void addStandIn(const fs::path& path) const {
        fs::copy_file(BROWSER_STAND_IN, programFile(path.string()));
    }
#else
    void addStandIn(const fs::path& path) const {
        writeFile(path,
                  "#!/bin/sh\n{ printf '%s\\n' \"--- ${0##*/}\"\n"
                  "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" +
                      record_.string() + "'\nread code < '" + (root_ / "exit-code").string() +
                      "'\nexit \"$code\"\n");
        fs::permissions(path, fs::perms::owner_all);
    }
#endif

    std::vector<Invocation> recorded() const {
        std::vector<Invocation> result;
        for (std::string& line : lines(readFile(record_), "\n")) {
            if (line.starts_with("--- ")) {
                result.push_back({line.substr(4)});
            } else if (!result.empty()) {
                result.back().push_back(std::move(line));
            }
        }
        return result;
    }

    // The launcher returns once a detached program has been started, which may still be
    // running then.
#ifdef _WIN32
    // A stand-in's program file lies in our directory.
    bool standInRuns() const {
        struct HandleCloser {
            void operator()(HANDLE handle) const { CloseHandle(handle); }
        };
        using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
        const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (snapshot.get() == INVALID_HANDLE_VALUE) {
            return false;
        }
        const std::wstring root = fs::canonical(root_).wstring();
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
             more = Process32NextW(snapshot.get(), &entry)) {
            const Handle process(
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
            std::array<wchar_t, 32768> image{};
            DWORD length = static_cast<DWORD>(image.size());
            if (process && QueryFullProcessImageNameW(process.get(), 0, image.data(), &length) &&
                std::wstring_view(image.data(), length).starts_with(root)) {
                return true;
            }
        }
        return false;
    }
#else
    // A stand-in runs as "/bin/sh <its path>", so its command line names our directory until it
    // ends.
    bool standInRuns() const {
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end;
             it.increment(error)) {
            if (readFile(it->path() / "cmdline").find(root_.string()) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
#endif

    const fs::path record_ = root_ / "record";
};

TEST(BrowserControlPlatform, IsWindowsOnlyWhenTheNameStartsWithWindows) {
    const struct {
        std::optional<std::string_view> name;
        bool windows;
    } cases[] = {
        {"Windows XP", true},  {"Windows", true},   {"windows", false},
        {"WINDOWS NT", false}, {" Windows", false}, {"Win32", false},
        {"Linux", false},      {"", false},         {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserControl::isWindowsPlatform(c.name), c.windows)
            << (c.name ? std::string(*c.name) : "no name");
    }
#ifdef _WIN32
    EXPECT_TRUE(BrowserControl::isWindowsPlatform());
#else
    EXPECT_FALSE(BrowserControl::isWindowsPlatform());
#endif
}

TEST_F(BrowserControlTest, StartsThePlatformsCommands) {
    const std::string url = "http://example.com/updater.zip";
    const std::string odd = "http://h/?a=1&b=$(x);'\"*`y`|z>w";
    const struct {
        const char* what;
        std::optional<bool> windows;  // none: the platform of this build
        int firstExitCode;
        std::string url;
        std::vector<Invocation> started;
    } cases[] = {
        {"Windows", true, 0, url, {{"rundll32", "url.dll,FileProtocolHandler", url}}},
        {"Windows never looks at the exit code",
         true,
         1,
         url,
         {{"rundll32", "url.dll,FileProtocolHandler", url}}},
        {"first try succeeds", false, 0, url, {{"netscape", "-remote", "openURL(" + url + ")"}}},
        {"first try fails",
         false,
         1,
         url,
         {{"netscape", "-remote", "openURL(" + url + ")"}, {"netscape", url}}},
        {"any other exit code fails too",
         false,
         255,
         url,
         {{"netscape", "-remote", "openURL(" + url + ")"}, {"netscape", url}}},
        {"split at every kind of white space",
         false,
         1,
         "http://h/1 2\t3\n4\r5\f6  7",
         {{"netscape", "-remote", "openURL(http://h/1", "2", "3", "4", "5", "6", "7)"},
          {"netscape", "http://h/1", "2", "3", "4", "5", "6", "7"}}},
        {"no shell in between",
         false,
         1,
         odd,
         {{"netscape", "-remote", "openURL(" + odd + ")"}, {"netscape", odd}}},
#ifdef _WIN32
        {"this build's platform",
         std::nullopt,
         0,
         url,
         {{"rundll32", "url.dll,FileProtocolHandler", url}}},
#else
        {"this build's platform",
         std::nullopt,
         0,
         url,
         {{"netscape", "-remote", "openURL(" + url + ")"}}},
#endif
    };
    const ScopedPath path(all_.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setExitCode(c.firstExitCode);
        const CapturedStderr captured;
        if (c.windows) {
            BrowserControl::displayURL(c.url, *c.windows);
        } else {
            BrowserControl::displayURL(c.url);
        }
        EXPECT_EQ(takeInvocations(c.started.size()), c.started);
        EXPECT_EQ(captured.text(), "");
    }
}

TEST_F(BrowserControlTest, ReportsProgramsThatCannotBeStarted) {
    const std::string url = "http://example.com/updater.zip";
    const std::string firstTry = "netscape -remote openURL(" + url + ")";
    const struct {
        const char* what;
        bool windows;
        fs::path path;
        std::vector<std::string> failedCommands;
        std::vector<Invocation> started;
    } cases[] = {
#ifdef _WIN32
        // There is no desktop opener to fall back on. rundll32 cannot be missing: it is found in
        // the system folder wherever PATH points.
        {"a missing browser", false, openerOnly_, {firstTry}, {}},
#else
        {"the desktop opener follows a missing browser",
         false,
         openerOnly_,
         {firstTry},
         {{OPENER, url}}},
        {"the desktop opener is missing too",
         false,
         none_,
         {firstTry, std::string(OPENER) + " " + url},
         {}},
        {"no desktop opener on the Windows path",
         true,
         openerOnly_,
         {"rundll32 url.dll,FileProtocolHandler " + url},
         {}},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedPath path(c.path.string());
        const CapturedStderr captured;
        BrowserControl::displayURL(url, c.windows);
        EXPECT_EQ(takeInvocations(c.started.size()), c.started);

        const std::vector<std::string> logged = lines(captured.text(), "\r\n");
        ASSERT_EQ(logged.size(), 2 * c.failedCommands.size()) << captured.text();
        for (std::size_t i = 0; i < c.failedCommands.size(); ++i) {
            EXPECT_EQ(logged[2 * i], "Could not invoke browser, command=" + c.failedCommands[i]);
            EXPECT_TRUE(logged[2 * i + 1].starts_with("Caught: ")) << logged[2 * i + 1];
            EXPECT_NE(logged[2 * i + 1].find(fileNotFoundText()), std::string::npos)
                << logged[2 * i + 1];
        }
    }
}

}  // namespace
