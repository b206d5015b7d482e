#include "support/BrowserControl.h"

#include <QMetaEnum>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>

#ifdef _WIN32
#include <QSysInfo>
#else
#include <sys/utsname.h>
#endif

#include "support/ErrorLog.h"

namespace {

#ifndef _WIN32
// Tried last when the browser program is not there at all.
#ifdef __APPLE__
constexpr std::string_view DESKTOP_OPENER = "open";
#else
constexpr std::string_view DESKTOP_OPENER = "xdg-open";
#endif
#endif

std::optional<std::string> osName() {
#ifdef _WIN32
    return std::string(BrowserControl::WIN_ID) + " " + QSysInfo::productVersion().toStdString();
#else
    utsname name{};
    if (uname(&name) != 0) {
        return std::nullopt;
    }
    return std::string(name.sysname);
#endif
}

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// The command's words: the program, then its arguments. No shell is involved, so the address
// reaches the program as it is, whatever characters it holds.
QStringList words(const std::string& command) {
    QStringList result;
    const QString text = QString::fromStdString(command);
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || QStringView(u" \t\n\r\f").contains(text[i]);
        if (blank && start >= 0) {
            result.append(text.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return result;
}

void prepare(QProcess& process, const std::string& command) {
    QStringList arguments = words(command);
    if (!arguments.isEmpty()) {
        process.setProgram(arguments.takeFirst());
    }
    process.setArguments(arguments);
    // Our standard error stream is the error log: a browser's chatter must not end up there,
    // nor may a long-lived browser keep our streams open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

// The kind of failure, then the system's message, e.g.
// "QProcess::FailedToStart: execvp: No such file or directory".
std::string describe(const QProcess& process) {
    const char* kind = QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(process.error());
    return concat({"QProcess::", kind != nullptr ? kind : "UnknownError", ": ",
                   process.errorString().toStdString()});
}

void logStartFailure(const std::string& command, const QProcess& process) {
    logText(
        concat({"Could not invoke browser, command=", command, "\nCaught: ", describe(process)}));
}

// Detached processes are not our children once started (Qt forks twice on Unix), so none of
// them is ever left as a zombie of this process.
void startDetached(const std::string& command) {
    QProcess process;
    prepare(process, command);
    if (!process.startDetached()) {
        logStartFailure(command, process);
    }
}

}  // namespace

void BrowserControl::displayURL(const std::string& url) {
    displayURL(url, isWindowsPlatform());
}

bool BrowserControl::isWindowsPlatform() {
    return isWindowsPlatform(osName());
}

bool BrowserControl::isWindowsPlatform(std::optional<std::string_view> osName) {
    return osName.has_value() && osName->starts_with(WIN_ID);
}

void BrowserControl::displayURL(const std::string& url, bool windows) {
    if (windows) {
        startDetached(concat({WIN_PATH, " ", WIN_FLAG, " ", url}));
        return;
    }
    const std::string firstTry = concat({UNIX_PATH, " ", UNIX_FLAG, "(", url, ")"});
    QProcess process;
    prepare(process, firstTry);
    process.start();
    if (!process.waitForStarted(-1)) {
        logStartFailure(firstTry, process);
#ifndef _WIN32
        startDetached(concat({DESKTOP_OPENER, " ", url}));
#endif
        return;
    }
    // Waiting also reaps the process.
    if (!process.waitForFinished(-1)) {
        logText(concat(
            {"Error bringing up browser, cmd='", firstTry, "'\nCaught: ", describe(process)}));
        return;
    }
    // A crash counts as a failed first try, like any exit code other than 0.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        startDetached(concat({UNIX_PATH, " ", url}));
    }
}
