/*
 * Starts one of several static web servers as a child process on a loopback port, serving a root
 * folder, and stops it again. The constructor hands nginx to NginxServer. For the other kinds it
 * picks a port, has command() write the program's configuration into the scratch folder, and has
 * launch() start the program and poll the port until a connection succeeds, retrying on a new port
 * up to five times. Output goes to output.log in the scratch folder, which the constructor's error
 * message quotes along with error.log. stop() runs from the destructor or after a failed launch;
 * it ends the process and kills it if it will not terminate.
 */
#include "support/StaticHost.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/NginxServer.h"
#include "support/TestFiles.h"

namespace {

// Looks on the PATH first, then in the sbin folders; an empty result means the program was not
// found, which missing() reports.
QString program(const char* name) {
    QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (found.isEmpty()) {
        // Servers install into sbin, which a user's path may leave out.
        found = QStandardPaths::findExecutable(
            QString::fromLatin1(name), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return found;
}

// The executable name for each kind, shared by missing(), command() and the constructor's error
// message; the empty string is reached only for a value outside the enum.
const char* programName(StaticHost::Kind kind) {
    switch (kind) {
        case StaticHost::Kind::nginx:
            return "nginx";
        case StaticHost::Kind::apache:
            return "apache2";
        case StaticHost::Kind::lighttpd:
            return "lighttpd";
        case StaticHost::Kind::caddy:
            return "caddy";
        case StaticHost::Kind::python:
            return "python3";
    }
    return "";
}

bool answers(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return connected;
}

}  // namespace

// Built once on the first call and kept for the program's life, so callers may hold references
// into it; python is the one kind marked as not answering a Range request with the range.
const std::vector<StaticHost::Description>& StaticHost::kinds() {
    static const std::vector<Description> all = {
        {Kind::nginx, "nginx", "nginx", true},
        {Kind::apache, "ApacheHttpd", "apache2", true},
        {Kind::lighttpd, "lighttpd", "lighttpd", true},
        {Kind::caddy, "Caddy", "caddy", true},
        {Kind::python, "PythonHttpServer", "python3", false},
    };
    return all;
}

// Only checks that the program can be found; a found program may still fail to start, which the
// constructor reports by throwing.
std::string StaticHost::missing(const Description& kind) {
    if (!program(programName(kind.kind)).isEmpty()) {
        return {};
    }
    return std::string(programName(kind.kind)) + " is not installed (Debian package " +
           kind.package + ")";
}

StaticHost::StaticHost(const Description& kind, std::string root, std::string scratch)
    : kind_(kind), root_(std::move(root)), scratch_(std::move(scratch)) {
    // Both folders must exist before a configuration, log or served file is written into them.
    std::filesystem::create_directories(scratch_);
    std::filesystem::create_directories(root_);
    // NginxServer picks and reports its own port; launch() and process_ stay unused for this kind.
    if (kind_.kind == Kind::nginx) {
        nginx_ = std::make_unique<NginxServer>(root_, scratch_);
        port_ = nginx_->port();
        return;
    }
    // Another program may take the port between the look and the start: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A fresh port on each try; command() rewrites the configuration with it.
        port_ = freeLoopbackPort();
        if (launch()) {
            return;
        }
    }
    // Quotes the merged output of the last try and the error log that the apache and lighttpd
    // configurations name.
    throw std::runtime_error(std::string(programName(kind_.kind)) +
                             " could not be started: " + readFile(scratch_ + "/output.log") +
                             readFile(scratch_ + "/error.log"));
}

// stop() does nothing when no process runs, as for nginx; nginx_ is destroyed after this body
// runs.
StaticHost::~StaticHost() {
    stop();
}

std::pair<QString, QStringList> StaticHost::command() const {
    const std::string& s = scratch_;
    const std::string port = std::to_string(port_);
    const QString conf = QString::fromStdString(s + "/server.conf");
    switch (kind_.kind) {
        case Kind::apache:
            // A server started by root hands its workers to an unprivileged user, who reads the
            // tree as everybody may; as anyone else it stays that user.
            writeFile(s + "/server.conf",
                      "ServerRoot \"" + s + "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" + port +
                          "\nPidFile " + s + "/httpd.pid\nErrorLog " + s + "/error.log\n" +
                          "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
                          "LoadModule authz_core_module "
                          "/usr/lib/apache2/modules/mod_authz_core.so\n"
                          "LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so\n" +
                          (getuid() == 0 ? "User www-data\nGroup www-data\n" : "") +
                          "TypesConfig /etc/mime.types\nDocumentRoot \"" + root_ +
                          "\"\n<Directory \"" + root_ +
                          "\">\n    Require all granted\n"
                          "</Directory>\n");
            return {program("apache2"),
                    {QStringLiteral("-f"), conf, QStringLiteral("-DFOREGROUND")}};
        case Kind::lighttpd:
            // The types of Debian's own configuration, from the system's list: a file whose
            // name has no type there is served without an ETag or a date (docs/publishing.md).
            writeFile(s + "/server.conf",
                      "server.document-root = \"" + root_ + "\"\nserver.bind = \"127.0.0.1\"\n" +
                          "server.port = " + port + "\nserver.errorlog = \"" + s +
                          "/error.log\"\n"
                          "include_shell \"/usr/share/lighttpd/create-mime.conf.pl\"\n"
                          // Its cache of files' lengths would serve a file replaced within
                          // the last second with its old length (docs/publishing.md).
                          "server.stat-cache-engine = \"disable\"\n");
            return {program("lighttpd"), {QStringLiteral("-D"), QStringLiteral("-f"), conf}};
        // The admin endpoint and automatic HTTPS are switched off, and Caddy's storage is kept
        // under the scratch folder, so only the site's port is served.
        case Kind::caddy:
            writeFile(s + "/server.conf",
                      "{\n\tadmin off\n\tauto_https off\n\tstorage file_system " + s +
                          "/data\n}\n:" + port + " {\n\tbind 127.0.0.1\n\troot * " + root_ +
                          "\n\tfile_server\n}\n");
            return {program("caddy"),
                    {QStringLiteral("run"), QStringLiteral("--config"), conf,
                     QStringLiteral("--adapter"), QStringLiteral("caddyfile")}};
        // python3 needs no configuration file: port, address and folder all go on the command
        // line.
        case Kind::python:
            return {
                program("python3"),
                {QStringLiteral("-m"), QStringLiteral("http.server"), QString::fromStdString(port),
                 QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--directory"), QString::fromStdString(root_)}};
        // nginx never reaches here, because the constructor handles it before any launch, so this
        // empty pair is not used.
        case Kind::nginx:
            break;
    }
    return {};
}

bool StaticHost::launch() {
    const auto [name, arguments] = command();
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Caddy keeps its state under the user's folders: the scratch folder stands in for them.
    const QString scratch = QString::fromStdString(scratch_);
    environment.insert(QStringLiteral("HOME"), scratch);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch);
    process_->setProcessEnvironment(environment);
    // Standard error joins standard output, and both go to output.log, which each start truncates,
    // so the log holds the latest attempt only.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(QString::fromStdString(scratch_ + "/output.log"));
    process_->start(name, arguments);
    // A program that cannot be executed fails here within 10 seconds; resetting process_ leaves
    // stop() nothing to do.
    if (!process_->waitForStarted(10000)) {
        process_.reset();
        return false;
    }
    // Up to 2000 rounds, each waiting at most 10 ms for the program to end: about 20 seconds for
    // the server to open its port.
    for (int wait = 0; wait < 2000; ++wait) {
        if (answers(port_)) {
            return true;
        }
        // Also lets QProcess see that the program has ended.
        if (process_->waitForFinished(10) || process_->state() != QProcess::Running) {
            break;
        }
    }
    // Also reached by a program that is still running but never answered; it is ended before the
    // constructor tries another port.
    stop();
    return false;
}

// Asks the program to end, then kills it if it has not ended after 10 seconds and waits up to 5
// more; process_ is then released, so a second call does nothing.
void StaticHost::stop() {
    if (!process_) {
        return;
    }
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}
