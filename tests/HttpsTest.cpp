// An update server over HTTPS: its certificate must lead to a trusted authority and name the
// host, and what was asked for over HTTPS is never fetched from a plain HTTP address. The test
// makes its own certificate authority with openssl, which only this test binary trusts, and
// serves the tree with nginx.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/BuiltInConfig.h"
#include "engine/RunContext.h"
#include "support/CapturedOutput.h"
#include "support/Download.h"
#include "support/HttpSession.h"
#include "support/NginxServer.h"
#include "support/QuietProgress.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestServerHost.h"
#include "support/Transfer.h"

namespace {

// Both the URL path built by base() and the folder built by www() end in this, so a file that
// SetUp writes is the one each server hands out.
const std::string updaterPath = "qzr/downloads_public/updater/";

class Https : public testing::Test {
  protected:
    // Builds one served tree and four servers over it: the plain one, and three HTTPS ones whose
    // certificates differ only in the names they carry or the authority that signed them.
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        root_ = directory_.path().toStdString();
        std::filesystem::create_directories(www() + "files");
        writeFile(www() + "version.txt", "Vsth Demo Updater Fixed\r\n");
        writeFile(www() + "files/readme.txt", std::string(100'000, 'r'));
        const TestCertificate trusted = makeTestAuthority(root_, "trusted-authority");
        const TestCertificate other = makeTestAuthority(root_, "other-authority");
        // Only the first authority joins the session's trust. The second signs the untrusted
        // server's certificate, so that chain ends at an issuer the client does not know.
        HttpSession::current().trustAlso(trusted.certificate);

        // Made first because the redirect lines below need its host; it gets no certificate
        // options.
        plain_ = std::make_unique<NginxServer>(root_ + "/www", root_ + "/plain");
        // The good server also redirects, to itself and to the plain one.
        const std::string redirects = "location = /" + updaterPath +
                                      "moved.txt { return 302 https://127.0.0.1:$server_port/" +
                                      updaterPath + "version.txt; }\nlocation = /" + updaterPath +
                                      "downgraded.txt { return 302 http://" + plain_->host() + "/" +
                                      updaterPath + "version.txt; }\n";
        good_ = std::make_unique<NginxServer>(
            root_ + "/www", root_ + "/good",
            serving(makeServerCertificate(root_, "good", "IP:127.0.0.1,DNS:localhost", trusted),
                    redirects));
        // Trusted signer but only other.example among its names, so only the host-name check can
        // fail.
        wrongHost_ = std::make_unique<NginxServer>(
            root_ + "/www", root_ + "/wrong-host",
            serving(makeServerCertificate(root_, "wrong-host", "DNS:other.example", trusted)));
        untrusted_ = std::make_unique<NginxServer>(
            root_ + "/www", root_ + "/untrusted",
            serving(makeServerCertificate(root_, "untrusted", "IP:127.0.0.1", other)));
    }
    // Resets the two process-wide settings that SetUp and the base-URL test change, so later tests
    // in this binary don't inherit them.
    void TearDown() override {
        setServerUrlForTests("");
        HttpSession::current().trustAlso("");
    }

    // Certificate, key and extra nginx lines, in the order NginxServer::Options takes them.
    static NginxServer::Options serving(const TestCertificate& certificate,
                                        const std::string& lines = "") {
        return {certificate.certificate, certificate.key, lines};
    }
    // For example root_/www/qzr/downloads_public/updater/.
    std::string www() const { return root_ + "/www/" + updaterPath; }
    static std::string base(const NginxServer& server) {
        return "https://" + server.host() + "/" + updaterPath;
    }

    QTemporaryDir directory_;
    std::string root_;
    std::unique_ptr<NginxServer> plain_;
    std::unique_ptr<NginxServer> good_;
    std::unique_ptr<NginxServer> wrongHost_;
    std::unique_ptr<NginxServer> untrusted_;
};

TEST_F(Https, OnlyAVerifiedServerIsTalkedTo) {
    struct Case {
        const char* name;
        std::string address;
        /// Part of the error-log line; empty when the file arrives.
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a certificate of a trusted authority for the host", base(*good_) + "version.txt", ""},
        {"a redirect to another HTTPS address", base(*good_) + "moved.txt", ""},
        {"a certificate for another host", base(*wrongHost_) + "version.txt",
         "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
        {"a certificate of an authority nobody trusts", base(*untrusted_) + "version.txt",
         "SSL certificate problem: unable to get local issuer certificate"},
        {"a redirect to a plain HTTP address", base(*good_) + "downgraded.txt",
         "the HTTPS address redirects to the address http://" + plain_->host() + "/" + updaterPath +
             "version.txt, which is not HTTPS; the redirect is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case so that a copy left by an earlier success can't
        // pass for a refused one. stderr is captured per case.
        const std::string local = root_ + "/version.txt";
        std::filesystem::remove(local);
        const CapturedStderr errors;
        // As the options page fetches the version file from the server base URL.
        RunContext(builtInConfig()).download(c.address, local);
        if (c.refusal.empty()) {
            EXPECT_EQ(readFile(local), "Vsth Demo Updater Fixed\r\n");
            EXPECT_EQ(errors.text(), "");
        } else {
            EXPECT_EQ(readFile(local), "");
            // The log line names the address asked for, not the redirect target, so the downgrade
            // case is matched by its downgraded.txt address.
            EXPECT_NE(errors.text().find("HttpError: " + c.address + ": " + c.refusal),
                      std::string::npos)
                << errors.text();
        }
    }
    // Checked after all cases: any request on the plain server would mean a downgrading redirect
    // was followed before it was refused.
    EXPECT_EQ(plain_->requests(), "") << "nothing was fetched over plain HTTP";
}

TEST_F(Https, TheBaseUrlAndAFileLinesOwnAddressMayBeHttps) {
    // What is set here is what builtInConfig().homeURL then reports, and files are fetched
    // relative to it.
    setServerUrlForTests(base(*good_));
    const std::string home = builtInConfig().homeURL;
    EXPECT_EQ(home, base(*good_));
    const std::string local = root_ + "/readme.txt";
    QuietProgress progress;
    installFile(home + "files/readme.txt", local, 128, progress, nullptr);
    EXPECT_EQ(readFile(local), std::string(100'000, 'r'));
    // A refused certificate throws HttpError and must leave the installed copy untouched.
    EXPECT_THROW(installFile(base(*untrusted_) + "files/readme.txt", local, 128, progress, nullptr),
                 HttpError);
    EXPECT_EQ(readFile(local), std::string(100'000, 'r')) << "the old file stays";
}

}  // namespace
