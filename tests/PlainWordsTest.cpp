/*
 * Tests the plain wording of install failures. plainReason turns an engine message into a short
 * reason. plainFailure puts the failing file, made relative to the install directory, in front of
 * that reason. failureSummary builds one message that lists each failed section with its
 * plainFailure line and ends with the path of the error log.
 */
#include "engine/PlainWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each message maps to a short reason, and an HTTP status is carried into parentheses. Different
// network faults share one reason: reset, truncated, empty reply and short transfer all read as
// the connection was lost. A message that matches no known cause comes back unchanged.
TEST(PlainWords, CommonCausesReadAsWhatHappened) {
    struct Case {
        const char* message;
        const char* reason;
    };
    // The engine's own messages as they reach a section's first failure.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8517/files/a.txt: The requested URL returned error: 404",
         "the server did not send it (404)"},
        {"http://h/a.txt: The requested URL returned error: 410",
         "the server did not send it (410)"},
        {"http://h/a.txt: The requested URL returned error: 503", "the server had a problem (503)"},
        {"http://h/a.txt: The requested URL returned error: 403", "the server refused it (403)"},
        {"http://127.0.0.1:9/a.txt: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't "
         "connect to server",
         "the connection was refused"},
        {"http://nowhere.invalid/a.txt: Could not resolve host: nowhere.invalid",
         "the server's name was not found"},
        {"http://h/a.txt: Recv failure: Connection reset by peer", "the connection was lost"},
        {"http://h/a.txt: transfer closed with 4000 bytes remaining to read",
         "the connection was lost"},
        {"http://h/a.txt: Empty reply from server", "the connection was lost"},
        {"http://h/a.txt: the transfer ended after 100 of 5000 bytes", "the connection was lost"},
        {"http://h/a.txt: the server did not start its response within 30000 ms",
         "the server did not answer in time"},
        {"http://h/a.txt: Operation timed out after 300000 milliseconds with 0 bytes received",
         "the server did not answer in time"},
        {"cannot write /games/Data/a.txt: No space left on device", "the disk is full"},
        {"/games/Data/a.map: writing 9000 bytes would leave less than 67108864 bytes free on "
         "the disk",
         "the disk is full"},
        {"http://h/a.txt does not match the signed release manifest: expected 5000 bytes of "
         "SHA-256 ab12",
         "the bytes did not match the release"},
        {"http://h/b.txt is not listed in the signed release manifest",
         "the release does not list it"},
        {"the installation was stopped before the section ended", "the installation was stopped"},
        {"cannot write /games/Data/a.txt: Read-only file system", "it could not be written"},
        {"SSL certificate problem: self-signed certificate",
         "a secure connection could not be made"},
        // Nothing known: the engine's message as it is.
        {"the entry maps/x.map is compressed with the method LZMA",
         "the entry maps/x.map is compressed with the method LZMA"},
    };
    // The message is attached to each expectation, so a failure names the case that broke.
    for (const Case& c : cases) {
        EXPECT_EQ(plainReason(c.message), c.reason) << c.message;
    }
}

// A cause is the file, a colon, and the engine message. A path under the install directory is cut
// to its relative part, so /home/p/Games/Demo/Data/Sound/soundbank.bin becomes
// Data/Sound/soundbank.bin. A path outside it (/elsewhere/a.txt) stays absolute, and a bare name
// (settings.ini) stays as it is. Causes without a file prefix get only the reason, or come back
// unchanged when unknown.
TEST(PlainWords, AFailureNamesTheFileRelativeToTheInstallDirectory) {
    struct Case {
        const char* cause;
        const char* line;
    };
    const std::vector<Case> cases = {
        // A file line's fetch names the file as its line does.
        {"settings.ini: http://h/files/settings.ini: The requested URL returned error: 404",
         "settings.ini: the server did not send it (404)"},
        // A download names the local path.
        {"/home/p/Games/Demo/Data/Sound/soundbank.bin: http://h/s.bin: Recv failure: Connection "
         "reset by peer",
         "Data/Sound/soundbank.bin: the connection was lost"},
        {"maps.zip: http://h/maps.zip: Failed to connect to h port 80 after 0 ms: Couldn't "
         "connect to server",
         "maps.zip: the connection was refused"},
        {"/elsewhere/a.txt: cannot write /elsewhere/a.txt: No space left on device",
         "/elsewhere/a.txt: the disk is full"},
        {"the installation was stopped before the section ended", "the installation was stopped"},
        {"the file ../x climbs out of the install directory",
         "the file ../x climbs out of the install directory"},
    };
    for (const Case& c : cases) {
        // The install directory ends in a slash, and the expected relative paths start without
        // one.
        EXPECT_EQ(plainFailure(c.cause, "/home/p/Games/Demo/"), c.line) << c.cause;
    }
}

TEST(PlainWords, TheSummaryListsEachFailedSectionInOneLine) {
    // The same prefix appears in the cause and in the argument, so the summary shows the path
    // relative to it.
    const std::string instdir = "/home/p/Games/Demo/";
    // The expected text has a count line, one bullet per section in the form name, dash, file,
    // colon, reason, and a closing line that names the log path as given.
    EXPECT_EQ(failureSummary({{"Music and sounds",
                               instdir + "Data/Sound/soundbank.bin: http://h/soundbank.bin: Recv "
                                         "failure: Connection reset by peer"},
                              {"Patch 1.01",
                               "settings.ini: http://h/settings.ini: The requested "
                               "URL returned error: 404"}},
                             instdir, "Installer/installer_error.log.txt"),
              "2 sections were not installed:\n"
              "\u2022 Music and sounds \u2014 Data/Sound/soundbank.bin: the connection was lost\n"
              "\u2022 Patch 1.01 \u2014 settings.ini: the server did not send it (404)\n"
              "The next run takes up where this one stopped. The error log "
              "(Installer/installer_error.log.txt) keeps the details.");
    // With one section the count line reads "One section". Only the start is compared, and a cause
    // with no URL still maps to the disk being full.
    EXPECT_TRUE(failureSummary({{"Game", "a.txt: No space left on device"}}, instdir, "log")
                    .starts_with("One section was not installed:\n\u2022 Game \u2014 a.txt: "
                                 "the disk is full\n"));
}

}  // namespace
