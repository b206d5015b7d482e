/*
 * Sends Qt messages and uncaught exceptions to standard error, and lets that stream be moved to a
 * file. routeFailuresToErrorLog installs a Qt handler that prefixes each message with its kind,
 * and a terminate handler that describes the pending exception, if any, and then aborts.
 * sendErrorLogTo duplicates an emptied file onto descriptor 2, flushing stderr first so that
 * earlier output stays where it was. keepErrorStream duplicates descriptor 2 beforehand, so the
 * old destination stays writable.
 */
#include "support/FailureRouting.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support/ErrorLog.h"
#include "support/FileHandle.h"

namespace {

const char* messageKind(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "Qt debug message";
        case QtInfoMsg:
            return "Qt information";
        case QtWarningMsg:
            return "Qt warning";
        case QtCriticalMsg:
            return "Qt critical error";
        case QtFatalMsg:
            return "Qt fatal error";
    }
    // Reached only for a type outside these five, since each case returns.
    return "Qt message";
}

void logQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    logText(std::string(messageKind(type)) + ": " + message.toStdString());
}

[[noreturn]] void logUncaughtFailure() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& failure) {
            logText("Uncaught failure:");
            logFailure(failure);
        } catch (...) {
            logText("Uncaught failure of an unknown kind");
        }
    } else {
        // No exception is being handled: terminate was called directly.
        logText("The program was ended by std::terminate");
    }
    std::abort();
}

int redirectStandardError(std::FILE* file) {
    std::fflush(stderr);
#ifdef _WIN32
    const int result = _dup2(_fileno(file), 2);
    // The log's lines end in CR LF already: no translation on the way.
    _setmode(2, _O_BINARY);
    return result;
#else
    return dup2(fileno(file), STDERR_FILENO);
#endif
}

}  // namespace

void useBinaryErrorStream() {
#ifdef _WIN32
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

void routeFailuresToErrorLog() {
    qInstallMessageHandler(&logQtMessage);
    std::set_terminate(&logUncaughtFailure);
}

void sendErrorLogTo(const std::string& path) {
    std::vector<std::system_error> failures;
    // The first try opens the file as it is; the second creates it first. Each errno is kept and
    // logged only when both fail, onto the stream still in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            // "ab" creates the file when it is missing and leaves it alone otherwise.
            openFile(path, "ab");
        }
        const FileHandle file = openFile(path, "wb");
        if (file && redirectStandardError(file.get()) >= 0) {
            return;
        }
        failures.emplace_back(errno, std::generic_category(),
                              "cannot send the error log to " + path);
    }
    for (const std::system_error& failure : failures) {
        logFailure(failure);
    }
}

FileHandle keepErrorStream() {
    std::fflush(stderr);
#ifdef _WIN32
    const int copy = _dup(2);
    return FileHandle(copy >= 0 ? _fdopen(copy, "w") : nullptr);
#else
    const int copy = dup(STDERR_FILENO);
    return FileHandle(copy >= 0 ? fdopen(copy, "w") : nullptr);
#endif
}
