// Bytes checked against the signed manifest while they arrive: exactly the listed bytes pass,
// anything else is refused with the expected and the received size and SHA-256, and a server
// that sends more than listed is stopped at the first byte too many.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ContentCheck.h"
#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"

namespace {

// The manifest's paths are relative to this base, and every URL checked below is built from it.
const std::string base = "http://127.0.0.1:9/qzr/downloads_public/updater/";
// 25 bytes long, the size the manifest lists for both version.txt and Maps/harbour.map.
const std::string content = "Vsth Demo Updater Fixed\r\n";

// Gives the hex digest in the form the refusal messages use, so expected messages can be built
// from it.
std::string sha256(const std::string& bytes) {
    Sha256Stream stream;
    stream.update(bytes);
    return hexDigest(stream.digest());
}

// Built on the first call and kept; the sizes 25 and 9 must equal the lengths of content and "zip
// bytes", or the listed bytes themselves would be refused.
const ReleaseManifest& manifest() {
    static const ReleaseManifest listed(
        "vsth-release-manifest 1\n"
        "file 25 " +
            sha256(content) +
            " version.txt\n"
            "file 9 " +
            sha256("zip bytes") +
            " files/maps.zip\n"
            "folder Maps/\n"
            "entry 25 " +
            sha256(content) + " Maps/harbour.map\n",
        base);
    return listed;
}

/// The refusal's message, or none when the bytes pass.
std::string refusal(ContentCheck check, const std::string& bytes, std::size_t block) {
    // Feeds the bytes in pieces of `block`, the last one possibly shorter: 25 bytes in blocks of 7
    // go in as 7, 7, 7 and 4. With no bytes only finish runs. Too many bytes may be refused inside
    // update; short or altered bytes are refused no later than finish.
    try {
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::string piece = bytes.substr(at, block);
            check.update(piece.data(), piece.size());
        }
        check.finish();
        return {};
    } catch (const UnverifiedContent& error) {
        return error.what();
    }
}

TEST(ContentCheck, OnlyTheListedBytesPass) {
    std::string changed = content;
    // Keeps the size at 25, so only the digest shows the change.
    changed[3] = 'x';
    struct Case {
        std::string bytes;
        std::string message;  // part of the refusal; empty: the bytes pass
    };
    const std::vector<Case> cases = {
        {content, ""},
        {changed, "expected 25 bytes with SHA-256 " + sha256(content) +
                      ", received 25 bytes with SHA-256 " + sha256(changed)},
        {content.substr(0, 24), "received 24 bytes with SHA-256 " + sha256(content.substr(0, 24))},
        {"", "received 0 bytes"},
        {content + "!", "more than the 25 bytes listed"},
        {content + std::string(1 << 20, 'x'), "more than the 25 bytes listed"},
    };
    for (const Case& c : cases) {
        // One byte at a time, an uneven split and a single piece: the outcome must not depend on
        // how the bytes arrive.
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            const std::string message =
                refusal(ContentCheck::forFile(manifest(), base + "version.txt"), c.bytes, block);
            if (c.message.empty()) {
                EXPECT_EQ(message, "") << block;
            } else {
                EXPECT_NE(message.find(c.message), std::string::npos) << message;
                // Every refusal also names the URL it was checking.
                EXPECT_NE(message.find(base + "version.txt"), std::string::npos) << message;
            }
        }
    }
}

// An entry is found by its archive's URL together with its name; the archive itself is still
// checked as an ordinary listed file.
TEST(ContentCheck, ArchiveEntriesAreCheckedByArchiveAndName) {
    const std::string archive = base + "files/maps.zip";
    EXPECT_EQ(refusal(ContentCheck::forEntry(manifest(), archive, "Maps/harbour.map"), content, 5),
              "");
    const std::string message =
        refusal(ContentCheck::forEntry(manifest(), archive, "Maps/harbour.map"), "other", 5);
    EXPECT_NE(message.find("Maps/harbour.map in " + archive), std::string::npos) << message;
    EXPECT_EQ(refusal(ContentCheck::forFile(manifest(), archive), "zip bytes", 2), "");
}

TEST(ContentCheck, WhatIsNotListedIsRefusedBeforeAByteIsRead) {
    const std::string archive = base + "files/maps.zip";
    // An empty entry name means a file check; the others name an entry missing from the archive, a
    // listed file used as an archive, and a folder.
    const std::vector<std::pair<std::string, std::string>> unlisted = {
        {base + "filenames.txt", ""},
        {"http://elsewhere.example.com/version.txt", ""},
        {archive, "Maps/fortress.map"},
        {base + "version.txt", "Maps/harbour.map"},
        {archive, "Maps/"},
    };
    for (const auto& [url, entry] : unlisted) {
        try {
            if (entry.empty()) {
                ContentCheck::forFile(manifest(), url);
            } else {
                ContentCheck::forEntry(manifest(), url, entry);
            }
            // Reached only when the check was made without throwing.
            ADD_FAILURE() << "accepted " << url << " " << entry;
        } catch (const UnverifiedContent& error) {
            // The refusal names the entry for an entry check, otherwise the URL.
            EXPECT_NE(std::string(error.what()).find(entry.empty() ? url : entry),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
