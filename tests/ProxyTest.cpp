// A player behind an HTTP proxy: http_proxy and https_proxy take every transfer through it,
// HTTPS through CONNECT. tinyproxy, started by the test on loopback, stands for the proxy and
// logs what it carried. The reading of Windows' own proxy settings is checked by a table.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/BuiltInConfig.h"
#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/Download.h"
#include "support/HttpSession.h"
#include "support/NginxServer.h"
#include "support/QuietProgress.h"
#include "support/SystemProxy.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestServerHost.h"

namespace {

// Each case's base URL ends in this path, and the test puts version.txt and files/ under it in the
// shared www root.
const std::string updaterPath = "qzr/downloads_public/updater/";

/// tinyproxy on a free loopback port, in the foreground, stopped when the object goes.
class TinyProxy {
  public:
    // There are five attempts. Each one picks a new port, rewrites the configuration and starts
    // tinyproxy again, so a start that fails on one port is retried on another. After the fifth
    // failure, the log text goes into the exception.
    explicit TinyProxy(const std::string& folder) : log_(folder + "/tinyproxy.log") {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freeLoopbackPort();
            writeFile(folder + "/tinyproxy.conf",
                      "Port " + std::to_string(port_) +
                          "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 20\n"
                          "LogLevel Info\nLogFile \"" +
                          log_ + "\"\n");
            // The -d flag keeps tinyproxy in the foreground, so the QProcess holds the proxy
            // itself and the destructor can stop it.
            proxy_.start(QStringLiteral("tinyproxy"),
                         {QStringLiteral("-d"), QStringLiteral("-c"),
                          QString::fromStdString(folder + "/tinyproxy.conf")});
            // waitForStarted only reports that the program was launched. listening() also waits
            // until the log shows that the port is accepting connections.
            if (proxy_.waitForStarted(10000) && listening()) {
                return;
            }
            // A failed attempt is killed and reaped before the next one writes the same
            // configuration and log paths.
            proxy_.kill();
            proxy_.waitForFinished(10000);
        }
        throw std::runtime_error("tinyproxy could not be started: " + readFile(log_));
    }
    // terminate asks the proxy to stop. kill follows only if the proxy has not ended within ten
    // seconds.
    ~TinyProxy() {
        proxy_.terminate();
        if (!proxy_.waitForFinished(10000)) {
            proxy_.kill();
            proxy_.waitForFinished(10000);
        }
    }
    // A QProcess cannot be copied, and one object owns the running proxy.
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// The requests it carried, as its log says them ("GET http://...", "CONNECT host:port").
    std::string log() const { return readFile(log_); }

  private:
    // Polls the log every 10 ms, up to 1000 times (about ten seconds), for "Accepting
    // connections". If the process exits first, the wait ends at once with false.
    bool listening() const {
        for (int wait = 0; wait < 1000; ++wait) {
            if (log().find("Accepting connections") != std::string::npos) {
                return true;
            }
            if (proxy_.state() == QProcess::NotRunning) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string log_;
    int port_ = 0;
    QProcess proxy_;
};

/// Sets an environment variable for as long as it lives, and puts back what was there.
class Variable {
  public:
    // old_ and had_ are read before the change so the destructor can restore them. had_ tells a
    // variable set to an empty value apart from an unset one, which the value alone cannot.
    Variable(const char* name, const std::string& value) : name_(name), old_(qgetenv(name)) {
        had_ = qEnvironmentVariableIsSet(name);
        // An empty value unsets the variable rather than setting it to empty. The no_proxy pair
        // below relies on this.
        if (value.empty()) {
            qunsetenv(name);
        } else {
            qputenv(name, value.c_str());
        }
    }
    ~Variable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

TEST(Proxy, AnInstallationGoesThroughTheProxyThatTheVariablesName) {
    // The web roots, certificates, server and proxy folders and both downloads all live in this
    // directory and go with it.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string root = directory.path().toStdString();
    const std::string www = root + "/www/" + updaterPath;
    std::filesystem::create_directories(www + "files");
    writeFile(www + "version.txt", "Vsth Demo Updater Fixed\r\n");
    writeFile(www + "files/music.ogg", std::string(300'000, 'm'));
    const TestCertificate authority = makeTestAuthority(root, "authority");
    HttpSession::current().trustAlso(authority.certificate);
    const TestCertificate certificate =
        makeServerCertificate(root, "server", "IP:127.0.0.1", authority);
    // Both servers serve the same www tree, so the two cases fetch identical files and differ only
    // in scheme.
    const NginxServer plain(root + "/www", root + "/plain");
    const NginxServer secure(root + "/www", root + "/secure",
                             {certificate.certificate, certificate.key, ""});
    // The Variables are built after the proxy, so they are destroyed before it and the environment
    // is restored while it still runs.
    const TinyProxy proxy(root);
    // Loopback addresses are often left out of proxying: here nothing is.
    const Variable noProxy("no_proxy", "");
    // Both spellings are cleared, so neither can keep loopback addresses away from the proxy.
    const Variable noProxyUpper("NO_PROXY", "");
    const Variable httpProxy("http_proxy", proxy.address());
    const Variable httpsProxy("https_proxy", proxy.address());

    struct Case {
        const char* name;
        const NginxServer& server;
        std::string scheme;
        std::string carried;  // what the proxy's log must show for it
    };
    const std::vector<Case> cases = {
        {"plain HTTP, asked of the proxy", plain, "http", "GET http://" + plain.host() + "/"},
        {"HTTPS through a tunnel (CONNECT)", secure, "https", "CONNECT " + secure.host()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = c.scheme + "://" + c.server.host() + "/" + updaterPath;
        // The base is set before this case's RunContext is built. The first download uses that
        // context's homeURL, while installFile is given base directly.
        setServerUrlForTests(base);
        // Anything printed to stderr during the two transfers makes the first expectation below
        // fail.
        const CapturedStderr errors;
        RunContext run(builtInConfig());
        run.download(run.config().homeURL + "version.txt", root + "/version.txt");
        QuietProgress progress;
        installFile(base + "files/music.ogg", root + "/music.ogg", 128, progress, nullptr);
        EXPECT_EQ(errors.text(), "");
        EXPECT_EQ(readFile(root + "/version.txt"), "Vsth Demo Updater Fixed\r\n");
        EXPECT_EQ(readFile(root + "/music.ogg"), std::string(300'000, 'm'));
        // The proxy log is shared by both cases and only grows. Each case looks for its own
        // request anywhere in it and prints the whole log on failure.
        EXPECT_NE(proxy.log().find(c.carried), std::string::npos) << proxy.log();
    }
    // The server URL and the extra trusted certificate are cleared, so later tests in the same
    // process do not inherit them.
    setServerUrlForTests("");
    HttpSession::current().trustAlso("");
}

TEST(Proxy, WindowsProxySettingsAreReadForEachScheme) {
    struct Case {
        std::string proxies;
        std::string bypass;
        std::string scheme;
        std::optional<std::string> proxy;
        std::string noProxy = {};
    };
    const std::vector<Case> cases = {
        {"proxy.corp:8080", "", "http", "proxy.corp:8080"},
        {"proxy.corp:8080", "", "https", "proxy.corp:8080"},
        {"http=web.corp:80;https=secure.corp:3128", "", "http", "web.corp:80"},
        {"http=web.corp:80;https=secure.corp:3128", "", "https", "secure.corp:3128"},
        {"http=web.corp:80 ftp=ftp.corp:21", "", "https", std::nullopt},
        {"all.corp:8080;https=secure.corp:3128", "", "https", "secure.corp:3128"},
        {"", "", "http", std::nullopt},
        {"proxy.corp:8080", "<local>;*.corp.example;10.0.0.1", "http", "proxy.corp:8080",
         "localhost,127.0.0.1,::1,.corp.example,10.0.0.1"},
        {"proxy.corp:8080", "intranet  *.lan", "https", "proxy.corp:8080", "intranet,.lan"},
    };
    for (const Case& c : cases) {
        const std::optional<ProxySetting> found = proxyFromSettings(c.proxies, c.bypass, c.scheme);
        // The assertion is fatal, so a case whose presence is wrong stops before *c.proxy or
        // found-> is read.
        ASSERT_EQ(found.has_value(), c.proxy.has_value()) << c.proxies << " " << c.scheme;
        if (found) {
            EXPECT_EQ(found->proxy, *c.proxy) << c.proxies << " " << c.scheme;
            EXPECT_EQ(found->noProxy, c.noProxy) << c.bypass;
        }
    }
#ifndef _WIN32
    // Elsewhere libcurl's own reading of the variables is all there is.
    EXPECT_EQ(systemProxy("https"), std::nullopt);
#endif
}

}  // namespace
