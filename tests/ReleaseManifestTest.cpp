// The release manifest's text: what it lists and how it is looked up, and every way a
// manifest can be malformed, each refused with the line at fault.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/Sha256Stream.h"

namespace {

// Relative manifest names resolve against this base, and lookups take the full address built from
// it.
const std::string base = "http://updates.example.com/qzr/downloads_public/updater/";
// Two well-formed digests of 64 lowercase hex digits; here only their syntax matters.
const std::string hashA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string hashB = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Covers each record kind: relative file names, a name with an inner and a trailing blank, an
// archive followed by the folder and entry records that attach to it, a UTF-8 entry name, a file
// on another host with its own entry, and a file given as an absolute URL under the base.
const std::string sample =
    "vsth-release-manifest 1\n"
    "file 3 " +
    hashA +
    " version.txt\n"
    "file 0 " +
    hashB +
    " files/game/my settings.ini \n"
    "file 120 " +
    hashA +
    " files/maps/maps.zip\n"
    "folder Maps/\n"
    "entry 3 " +
    hashA +
    " Maps/harbour map.map\n"
    "entry 0 " +
    hashB +
    " Maps/\xC3\xA9t\xC3\xA9.map\n"
    "file 7 " +
    hashB +
    " https://cdn.example.net/big/textures.zip\n"
    "entry 7 " +
    hashB +
    " Large/stone.dds\n"
    "file 9 " +
    hashA + " " + base + "endnote.txt\n";

TEST(ReleaseManifest, ListsFilesAndEntriesByAddress) {
    const ReleaseManifest manifest(sample, base);
    // Five file records; folder and entry lines count under their archive, not here.
    ASSERT_EQ(manifest.files().size(), 5U);

    // Lookups take the full address, so a relative name is found as base plus name.
    const auto* version = manifest.file(base + "version.txt");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->size, 3);
    EXPECT_EQ(hexDigest(version->digest), hashA);
    EXPECT_TRUE(version->entries.empty());

    // A name runs to the end of the line, blanks included.
    ASSERT_NE(manifest.file(base + "files/game/my settings.ini "), nullptr);
    // The trailing blank is part of the name, so the trimmed spelling is a different, unlisted
    // file.
    EXPECT_EQ(manifest.file(base + "files/game/my settings.ini"), nullptr);
    // An absolute URL under the base is the same as its path.
    ASSERT_NE(manifest.file(base + "endnote.txt"), nullptr);
    EXPECT_EQ(manifest.file(base + "endnote.txt")->size, 9);

    const auto* maps = manifest.file(base + "files/maps/maps.zip");
    ASSERT_NE(maps, nullptr);
    // The folder record and both entry records after maps.zip attach to it, giving three entries.
    EXPECT_EQ(maps->entries.size(), 3U);
    const auto* folder = manifest.entry(base + "files/maps/maps.zip", "Maps/");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->folder);
    const auto* entry = manifest.entry(base + "files/maps/maps.zip", "Maps/harbour map.map");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->folder);
    EXPECT_EQ(entry->size, 3);
    EXPECT_EQ(hexDigest(entry->digest), hashA);
    // The entry name is matched as the same UTF-8 bytes the sample holds.
    EXPECT_NE(manifest.entry(base + "files/maps/maps.zip", "Maps/\xC3\xA9t\xC3\xA9.map"), nullptr);

    // Files elsewhere are listed by their whole address, entries with them.
    EXPECT_NE(manifest.entry("https://cdn.example.net/big/textures.zip", "Large/stone.dds"),
              nullptr);

    // What is not listed is not found: other files, other hosts, other archives' entries,
    // other spellings.
    const std::vector<std::string> unlisted = {
        base + "filenames.txt",
        base + "Version.txt",
        base + "./version.txt",
        "http://elsewhere.example.com/qzr/downloads_public/updater/version.txt",
        "version.txt/",
        ""};
    // A missing file, a case change, a dot segment, another host, a bare relative name and the
    // empty string: none match, because a lookup needs the exact full address.
    for (const std::string& url : unlisted) {
        EXPECT_EQ(manifest.file(url), nullptr) << url;
    }
    // The entry exists, but under textures.zip, so another archive does not find it.
    EXPECT_EQ(manifest.entry(base + "files/maps/maps.zip", "Large/stone.dds"), nullptr);
    // The folder is listed with its trailing slash, and the name without it is not found.
    EXPECT_EQ(manifest.entry(base + "files/maps/maps.zip", "Maps"), nullptr);
    // version.txt has no entries, so an entry lookup under it finds nothing.
    EXPECT_EQ(manifest.entry(base + "version.txt", "Maps/"), nullptr);
}

TEST(ReleaseManifest, LineEndsAndTheLastLine) {
    // Builds a copy in which each LF becomes CR LF.
    std::string windows;
    for (const char c : sample) {
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string unended = sample;
    // Drops the final newline, so the last record is not terminated.
    unended.pop_back();
    for (const std::string& text : {windows, unended}) {
        const ReleaseManifest manifest(text, base);
        EXPECT_EQ(manifest.files().size(), 5U);
        ASSERT_NE(manifest.file(base + "endnote.txt"), nullptr);
    }
    // A header alone is a valid manifest with no files, and a default-built manifest is empty as
    // well.
    EXPECT_TRUE(ReleaseManifest("vsth-release-manifest 1\n", base).files().empty());
    EXPECT_TRUE(ReleaseManifest().files().empty());
}

TEST(ReleaseManifest, RefusesMalformedTextNamingTheLine) {
    const std::string head = "vsth-release-manifest 1\n";
    const std::string file = "file 3 " + hashA + " a.txt\n";
    struct Case {
        std::string text;
        std::string where;  // the start of the message's detail
    };
    // Cases: empty text; a missing, misspelt, other-version or BOM-prefixed header; blank lines;
    // duplicates, including a file given once relative and once absolute; bad record words, sizes
    // and digests; names with controls or bytes that are not well-formed UTF-8; unsafe paths;
    // entries before any file; and the line and total size limits.
    const std::vector<Case> cases = {
        {"", "it is empty"},
        {"\n", "line 1: it does not start"},
        {"vsth-release-manifest 2\n" + file, "line 1: this updater reads only"},
        {"VSTH-RELEASE-MANIFEST 1\n", "line 1: it does not start"},
        {"file 3 " + hashA + " a.txt\n", "line 1: it does not start"},
        {"\xEF\xBB\xBFvsth-release-manifest 1\n", "line 1: it does not start"},
        {head + "\n" + file, "line 2: the line is empty"},
        {head + file + "\n" + file, "line 3: the line is empty"},
        {head + file + file, "line 3: \"a.txt\" is listed twice"},
        {head + file + "file 3 " + hashA +
             " http://updates.example.com/qzr/downloads_public/"
             "updater/a.txt\n",
         "line 3: \"http://updates.example.com/qzr/downloads_public/updater/a.txt\" is listed "
         "twice"},
        {head + "files 3 " + hashA + " a.txt\n", "line 2: \"files\" is not a record"},
        {head + " file 3 " + hashA + " a.txt\n", "line 2: \"\" is not a record"},
        {head + "file 3 " + hashA + "\n", "line 2: the name is missing"},
        {head + "file 3 " + hashA + " \n", "line 2: the name is missing"},
        {head + "file 3  " + hashA + " a.txt\n", "line 2: the SHA-256"},
        {head + "file -3 " + hashA + " a.txt\n", "line 2: the size"},
        {head + "file 03 " + hashA + " a.txt\n", "line 2: the size"},
        {head + "file 3.0 " + hashA + " a.txt\n", "line 2: the size"},
        {head + "file 9999999999999999999 " + hashA + " a.txt\n", "line 2: the size"},
        {head + "file  3 " + hashA + " a.txt\n", "line 2: the size"},
        {head + "file 3 " + hashA.substr(1) + " a.txt\n", "line 2: the SHA-256"},
        {head + "file 3 " + hashA + "0 a.txt\n", "line 2: the SHA-256"},
        {head + "file 3 BA" + hashA.substr(2) + " a.txt\n", "line 2: the SHA-256"},
        {head + "file 3 " + hashA + " a\tb.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a\rb.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a\x7F.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a\xC2\x85.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a\xE9.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a\xC0\xAF.txt\n", "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " a" + std::string(1, '\0') + ".txt\n",
         "line 2: the name holds a control"},
        {head + "file 3 " + hashA + " /a.txt\n", "line 2: \"/a.txt\" is neither"},
        {head + "file 3 " + hashA + " ../a.txt\n", "line 2: \"../a.txt\" is neither"},
        {head + "file 3 " + hashA + " a/./b.txt\n", "line 2: \"a/./b.txt\" is neither"},
        {head + "file 3 " + hashA + " a//b.txt\n", "line 2: \"a//b.txt\" is neither"},
        {head + "file 3 " + hashA + " a/\n", "line 2: \"a/\" is neither"},
        {head + "file 3 " + hashA + " a\\b.txt\n", "line 2: \"a\\b.txt\" is neither"},
        {head + "file 3 " + hashA + " " + base + "\n", "line 2: \"" + base + "\" is neither"},
        {head + "entry 3 " + hashA + " a.txt\n", "line 2: an archive entry comes before"},
        {head + "folder a/\n", "line 2: an archive entry comes before"},
        {head + file + "folder\n", "line 3: the name is missing"},
        {head + file + "entry 3 " + hashA + "\n", "line 3: the name is missing"},
        {head + file + "folder x/\nentry 3 " + hashA + " x/\n",
         "line 4: the entry \"x/\" is listed twice"},
        {head + file + "entry 3 " + hashA + " x\x01y\n", "line 3: the name holds a control"},
        {head + file + "entry x " + hashA + " x\n", "line 3: the size"},
        {head + "file 3 " + hashA + " " + std::string(9000, 'a') + "\n",
         "line 2: it is longer than 8192 bytes"},
        {head + std::string(ReleaseManifest::maxBytes, 'a'), "it is larger than"},
    };
    for (const Case& c : cases) {
        try {
            const ReleaseManifest manifest(c.text, base);
            // Reaching this line means the text was accepted, which fails the case; substr keeps
            // the report short for the long inputs.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 200);
        } catch (const ReleaseError& error) {
            EXPECT_EQ(error.kind(), ReleaseError::Kind::malformedManifest);
            const std::string message = error.what();
            const std::string prefix = "The release manifest is malformed: ";
            // Only the fixed prefix plus as many characters as c.where holds are compared; the
            // rest of the message is free.
            EXPECT_EQ(message.substr(0, prefix.size() + c.where.size()), prefix + c.where)
                << c.text.substr(0, 200);
        }
    }
}

// The expires value must be unsigned decimal with no leading zero that fits in 64 bits; a CR
// before the LF is still accepted.
TEST(ReleaseManifest, AnExpiryMayStandOnlyRightAfterTheFirstLine) {
    const std::string head = "vsth-release-manifest 1\n";
    const std::string file = "file 3 " + hashA + " version.txt\n";
    struct Case {
        std::string text;
        std::optional<std::int64_t> expires;
        // Empty means the text must be accepted; otherwise it is a fragment the refusal message
        // must contain.
        std::string refused = {};
    };
    const std::vector<Case> cases = {
        {head + file, std::nullopt},
        {head + "expires 1769860800\n" + file, 1769860800},
        {head + "expires 1769860800\r\n" + file, 1769860800},
        {head + "expires 0\n", 0},
        {head + file + "expires 1769860800\n", std::nullopt,
         "line 3: the expires record may stand only right after the first line"},
        {head + "expires 1\nexpires 2\n", std::nullopt,
         "line 3: the expires record may stand only right after the first line"},
        {head + "expires -1\n", std::nullopt, "line 2: the expiry is not a decimal number"},
        {head + "expires 01\n", std::nullopt, "line 2: the expiry is not a decimal number"},
        {head + "expires 1769860800 UTC\n", std::nullopt,
         "line 2: the expiry is not a decimal number"},
        {head + "expires\n", std::nullopt, "line 2: the expiry is not a decimal number"},
        {head + "expires 9999999999999999999\n", std::nullopt,
         "line 2: the expiry is not a decimal number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const ReleaseManifest manifest(c.text, base);
            // Reaching this line with a refusal expected makes the case fail.
            EXPECT_EQ(c.refused, "");
            EXPECT_EQ(manifest.expires(), c.expires);
        } catch (const ReleaseError& error) {
            EXPECT_EQ(error.kind(), ReleaseError::Kind::malformedManifest);
            // find lets the fragment appear anywhere after the fixed message prefix.
            EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
            EXPECT_NE(c.refused, "");
        }
    }
}

// http or https, with the scheme in any case, followed by a non-empty host; a scheme inside a path
// or any other scheme does not count.
TEST(ReleaseManifest, AnAbsoluteUrlNeedsAHost) {
    EXPECT_TRUE(isAbsoluteUrl("http://a"));
    EXPECT_TRUE(isAbsoluteUrl("HTTPS://a/b"));
    EXPECT_FALSE(isAbsoluteUrl("http://"));
    EXPECT_FALSE(isAbsoluteUrl("ftp://a/b"));
    EXPECT_FALSE(isAbsoluteUrl("files/http://a"));
}

}  // namespace
