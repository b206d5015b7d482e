/*
 * Runs a private nginx for tests. The constructor picks a loopback port that was free, writes an
 * nginx.conf into the scratch folder, and starts nginx, which goes to the background. The
 * configuration keeps the pid file, the logs and the temporary folders inside scratch and serves
 * root. A failed start is retried on a new port up to five times; after that, both logs become the
 * exception's message. requests and logs read the access log, which records only request lines.
 * The destructor stops the master through its pid file.
 */
#include "support/NginxServer.h"

#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/TestFiles.h"

namespace {

QString nginxProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    // Falls back to /usr/sbin/nginx when nginx is not found on PATH.
    return found.isEmpty() ? QStringLiteral("/usr/sbin/nginx") : found;
}

}  // namespace

// Binding to port 0 lets the kernel choose a free port, and getsockname reads that port back. The
// socket is closed before returning, so the port is only probably still free. The result is 0 when
// bind or getsockname fails.
int freeLoopbackPort() {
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

NginxServer::NginxServer(std::string root, std::string scratch, const Options& options)
    : root_(std::move(root)), scratch_(std::move(scratch)) {
    std::filesystem::create_directories(scratch_);
    // Another program may take the port between the look and the start: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeLoopbackPort();
        if (launch(options)) {
            return;
        }
    }
    // error.log holds what nginx itself logged; start.log holds what the starting process printed
    // on standard error.
    throw std::runtime_error("nginx could not be started: " + readFile(scratch_ + "/error.log") +
                             readFile(scratch_ + "/start.log"));
}

NginxServer::~NginxServer() {
    stop();
}

std::string NginxServer::requests() const {
    return readFile(scratch_ + "/access.log");
}

bool NginxServer::logs(const std::string& request) const {
    // Re-reads the whole access log every 10 ms, up to 1000 times, which is about ten seconds.
    for (int wait = 0; wait < 1000; ++wait) {
        if (requests().find(request) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool NginxServer::launch(const Options& options) {
    const std::string& s = scratch_;
    std::string user;
    // A master started by root would hand its workers to "nobody", who may not read the tree.
    if (getuid() == 0) {
        // The user directive names the invoking user and that user's primary group.
        user = std::string("user ") + getpwuid(getuid())->pw_name + " " +
               getgrgid(getgid())->gr_name + ";\n";
    }
    const bool tls = !options.certificate.empty();
    const std::string listen = host() + (tls ? " ssl" : "");
    const std::string certificates = tls ? "ssl_certificate " + options.certificate +
                                               ";\nssl_certificate_key " + options.key + ";\n"
                                         : "";
    // The request log format records only $request, which is the line that requests() returns.
    // Every temporary path points into scratch, so nginx does not use its default folders.
    writeFile(s + "/nginx.conf",
              user + "worker_processes 1;\ndaemon on;\npid " + s + "/nginx.pid;\nerror_log " + s +
                  "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n" +
                  "log_format request '$request';\naccess_log " + s +
                  "/access.log request;\nclient_body_temp_path " + s +
                  "/client_body;\nproxy_temp_path " + s + "/proxy;\nfastcgi_temp_path " + s +
                  "/fastcgi;\nuwsgi_temp_path " + s + "/uwsgi;\nscgi_temp_path " + s +
                  "/scgi;\ndefault_type application/octet-stream;\n"
                  "server {\nlisten " +
                  listen + ";\nroot " + root_ + ";\n" + certificates + options.serverLines +
                  "}\n}\n");
    QProcess server;
    // -p sets the prefix folder, -e the log used before the configuration is read, and -c the
    // configuration file.
    server.start(nginxProgram(), {QStringLiteral("-p"), QString::fromStdString(s),
                                  QStringLiteral("-e"), QString::fromStdString(s + "/error.log"),
                                  QStringLiteral("-c"), QString::fromStdString(s + "/nginx.conf")});
    // With daemon on, the started process exits once the master has been forked. A non-zero exit,
    // a crash or no exit within 30 s counts as a failed launch, and its standard error is kept for
    // the constructor's message.
    if (!server.waitForFinished(30000) || server.exitStatus() != QProcess::NormalExit ||
        server.exitCode() != 0) {
        writeFile(s + "/start.log", server.readAllStandardError().toStdString());
        return false;
    }
    // The master has bound its port when the starting process returns, but writes its pid
    // file only afterwards; without it, it could not be stopped.
    for (int wait = 0; wait < 1000 && readFile(s + "/nginx.pid").empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !readFile(s + "/nginx.pid").empty();
}

void NginxServer::stop() const {
    const std::string pidFile = scratch_ + "/nginx.pid";
    const std::string pid = readFile(pidFile);
    // With no pid file there is no master to stop.
    if (pid.empty()) {
        return;
    }
    ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    // nginx removes its pid file once it has stopped.
    for (int wait = 0; wait < 500 && std::filesystem::exists(pidFile); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
