// A server frozen on an old signed release, or rolled back to one: a release past the expiry
// its manifest names is refused, and so is one older than a release accepted before in any
// install folder of the same user.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ReleaseCheck.h"
#include "support/MinisignKeyPair.h"
#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseStamp.h"
#include "support/ReleaseVerifier.h"
#include "support/TestFiles.h"
#include "support/TestHttpServer.h"

namespace {

using Kind = ReleaseError::Kind;

// Gives the current wall-clock time as whole seconds since the Unix epoch, the same unit as the
// manifest's expires record and the signature's timestamp, so expiry cases can be built relative
// to it.
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Seconds in one day; the cases scale it, so day * 30 is 2592000 seconds, a thirty-day expiry.
constexpr std::int64_t day = 86400;

// Holds a temporary directory with a freshly made key pair and a test HTTP server that always
// answers with the manifest and signature that publish() stored last, so a test can publish a new
// release between checks.
class ReleaseFreeze : public testing::Test {
  protected:
    // Registers both routes before any request is made. Each handler reads manifest_ or signature_
    // under publishing_, because the server answers on its own thread while the test thread may be
    // publishing.
    void SetUp() override {
        ASSERT_TRUE(directory_.isValid());
        for (const char* name : {"release.manifest", "release.manifest.minisig"}) {
            // The captured name points at a string literal, so it outlives the loop; comparing it
            // with "release.manifest" picks which of the two stored texts is sent.
            server_.server().Get(
                std::string("/qzr/downloads_public/updater/") + name,
                [this, name](const httplib::Request&, httplib::Response& response) {
                    const std::scoped_lock lock(publishing_);
                    response.set_content(
                        name == std::string("release.manifest") ? manifest_ : signature_,
                        "text/plain");
                });
        }
    }
    std::string path(const std::string& name) const {
        return directory_.path().toStdString() + "/" + name;
    }
    /// The working folder of an install folder of the player's.
    std::string workingFolder(const std::string& installFolder) const {
        // Creates the Installer folder when it is missing and returns it with a trailing slash, so
        // callers append releasestamp.txt directly; the same name always gives the same folder,
        // which the stamp checks rely on.
        std::string working = path(installFolder) + "/Installer/";
        QDir().mkpath(QString::fromStdString(working));
        return working;
    }

    /// Publishes a release signed at `stamp`, with an `expires` record when one is given.
    void publish(std::int64_t stamp, std::optional<std::int64_t> expires = std::nullopt) {
        // The manifest lists one three-byte file; an expires record goes straight after the header
        // line, the only place the manifest parser accepts it.
        std::string text = std::string(ReleaseManifest::header) + "\n";
        if (expires) {
            text += "expires " + std::to_string(*expires) + "\n";
        }
        text +=
            "file 3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
            "version.txt\n";
        // The file is written before signing because the key pair signs the file on disk; -t sets
        // the trusted comment, whose timestamp: field is the stamp the checker reads.
        writeFile(path("release.manifest"), text);
        const std::string signature =
            studio_.sign(path("release.manifest"),
                         {"-t", "timestamp:" + std::to_string(stamp) + "\tfile:release.manifest"});
        // Manifest and signature are replaced together under the lock, so a request never pairs a
        // new manifest with the previous signature.
        const std::scoped_lock lock(publishing_);
        manifest_ = text;
        signature_ = signature;
    }

    /// The kind of the refusal of the published release in `workingFolder`; none when it is
    /// accepted.
    std::optional<Kind> refusal(const std::string& workingFolder,
                                std::string* message = nullptr) const {
        // Fetches and checks the published release with the studio's key; acceptance gives none, a
        // ReleaseError gives its kind and, when asked, its message. Any other exception escapes
        // and fails the test.
        try {
            checkRelease("http://" + server_.host() + "/qzr/downloads_public/updater/",
                         studio_.publicKey(), workingFolder);
            return std::nullopt;
        } catch (const ReleaseError& error) {
            if (message != nullptr) {
                *message = error.what();
            }
            return error.kind();
        }
    }

    /// Where the user's copy of the newest stamp lies: the tests' configuration folder.
    static std::string userStampFile() {
        // The user-wide stamp shared by every install folder; the last fixture test shows it falls
        // back to HOME/.config when XDG_CONFIG_HOME is not absolute.
        return qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() +
               "/vsth-demo-updater/releasestamp.txt";
    }

    // Declared first so that it exists before studio_ writes its key files inside it, since
    // members are initialised in declaration order.
    QTemporaryDir directory_;
    const MinisignKeyPair studio_{directory_.path().toStdString() + "/studio"};
    TestHttpServer server_;
    // Guards manifest_ and signature_, which the server thread reads and publish() writes.
    std::mutex publishing_;
    std::string manifest_;
    std::string signature_;
};

TEST_F(ReleaseFreeze, AReleasePastItsExpiryIsRefusedWithItsOwnMessage) {
    // Every case is signed three years ago and only the expires record varies, so any refusal
    // comes from the expiry alone.
    const std::int64_t now = secondsNow();
    struct Case {
        const char* name;
        std::optional<std::int64_t> expires;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"signed three years ago for thirty days", now - day * 365 * 3 + day * 30, true},
        {"expired a minute ago", now - 60, true},
        {"expires at 1970", 0, true},
        {"expires in thirty days", now + day * 30, false},
        {"no expiry: accepted as before", std::nullopt, false},
    };
    // Every case uses a fresh install folder (Demo1, Demo2, ...). Since all cases sign at the same
    // stamp, a stamp stored by an accepted case is never newer than a later one, so it cannot
    // cause a refusal.
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(now - day * 365 * 3, c.expires);
        std::string message;
        const std::string working = workingFolder("Demo" + std::to_string(++folder));
        const std::optional<Kind> kind = refusal(working, &message);
        if (!c.refused) {
            EXPECT_EQ(kind, std::nullopt) << message;
            continue;
        }
        // The message quotes the expiry twice: as UTC text and as the raw number from the
        // manifest.
        EXPECT_EQ(kind, Kind::expiredRelease) << message;
        EXPECT_EQ(message, "The release on the update server expired on " +
                               utcTimeText(*c.expires) +
                               ": the studio must publish it again (its manifest says \"expires " +
                               std::to_string(*c.expires) + "\")");
        // Nothing of a refused release is kept.
        EXPECT_FALSE(QDir().exists(QString::fromStdString(working + "releasestamp.txt")));
    }
}

TEST_F(ReleaseFreeze, AReleaseOlderThanOneAcceptedInAnotherInstallFolderIsRefused) {
    // Once the release is accepted in Demo, its stamp is written as a decimal number followed by
    // CR LF, both to the folder's file and to the user's file.
    publish(1'800'000'000);
    ASSERT_EQ(refusal(workingFolder("Demo")), std::nullopt);
    EXPECT_EQ(readFile(workingFolder("Demo") + "releasestamp.txt"), "1800000000\r\n");
    EXPECT_EQ(readFile(userStampFile()), "1800000000\r\n");

    // A new install folder knows nothing of the first; the user's folder does.
    struct Case {
        std::int64_t stamp;
        std::optional<Kind> kind;
    };
    // Measured against the user's record of 1800000000, lower stamps (0 too) are refused and equal
    // or higher ones pass. Once 1900000000 is accepted, 1850000000 falls below the new record.
    const std::vector<Case> cases = {
        {1'700'000'000, Kind::olderRelease}, {0, Kind::olderRelease},  // stamped 1970
        {1'800'000'000, std::nullopt},       {1'900'000'000, std::nullopt},
        {1'850'000'000, Kind::olderRelease},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        publish(c.stamp);
        std::string message;
        // Other has no folder record before this loop, so every refusal here comes from the user's
        // file.
        EXPECT_EQ(refusal(workingFolder("Other"), &message), c.kind) << message;
    }
    EXPECT_EQ(readFile(workingFolder("Other") + "releasestamp.txt"), "1900000000\r\n");
    EXPECT_EQ(readFile(userStampFile()), "1900000000\r\n");
    // The folder's own record counts too, when it is the newer one.
    writeFile(userStampFile(), "5\r\n");
    publish(1'850'000'000);
    EXPECT_EQ(refusal(workingFolder("Other")), Kind::olderRelease);
    EXPECT_EQ(refusal(workingFolder("Third")), std::nullopt);
}

TEST_F(ReleaseFreeze, WithoutAConfigurationFolderOfItsOwnTheHomeFolderHoldsIt) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // HOME is pointed into the temporary directory so the fallback writes there. Both variables
    // are restored before the checks, so later tests see the original environment.
    qputenv("HOME", path("home").c_str());
    // The XDG rules: a relative folder does not count.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    publish(1'800'000'000);
    const std::optional<Kind> kind = refusal(workingFolder("Demo"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(kind, std::nullopt);
    EXPECT_EQ(readFile(path("home") + "/.config/vsth-demo-updater/releasestamp.txt"),
              "1800000000\r\n");
}

// Numbers up to 253402300799 are written as a UTC date and time; one more second falls back to a
// plain count of seconds.
TEST(ReleaseTimeText, WritesTheTimeInUtc) {
    EXPECT_EQ(utcTimeText(0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(utcTimeText(951782400), "2000-02-29 00:00:00 UTC");
    EXPECT_EQ(utcTimeText(1769860800), "2026-01-31 12:00:00 UTC");
    EXPECT_EQ(utcTimeText(253402300799), "9999-12-31 23:59:59 UTC");
    EXPECT_EQ(utcTimeText(253402300800), "253402300800 seconds after 1970");
}

}  // namespace
