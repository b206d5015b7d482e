// Release manifests signed by the real minisign tool, checked with the updater's own minisign
// reader: good releases in both of minisign's forms, and every way a release is refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "support/MinisignKey.h"
#include "support/MinisignKeyPair.h"
#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseStamp.h"
#include "support/ReleaseVerifier.h"
#include "support/TestFiles.h"

namespace {

using Kind = ReleaseError::Kind;

// Only a base for resolving manifest names; verify receives the manifest and signature as text.
const std::string base = "http://127.0.0.1:9/qzr/downloads_public/updater/";
const std::string manifestText =
    "vsth-release-manifest 1\n"
    "file 3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad version.txt\n";

class ReleaseVerifierTest : public testing::Test {
  protected:
    std::string path(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }

    /// Writes `text` as the manifest and signs it with `keys` and minisign's `options`.
    std::string signedBy(const MinisignKeyPair& keys, const std::string& text,
                         const std::vector<std::string>& options = {}) const {
        // Overwrites the same release.manifest each time, so the signature returned always covers
        // the latest text.
        writeFile(path("release.manifest"), text);
        return keys.sign(path("release.manifest"), options);
    }

    ReleaseVerifier verifier() const {
        // Each call builds a fresh verifier that trusts only the studio's key.
        return ReleaseVerifier(MinisignKey::parse(studio_.publicKey()));
    }

    /// The kind of the refusal of `manifest` with `signature`; none when it is accepted.
    std::optional<Kind> refusal(const std::string& manifest, std::optional<std::string> signature,
                                std::int64_t newestAccepted = 0,
                                std::string* message = nullptr) const {
        // Accepted releases give none; any ReleaseError gives its kind and, when asked, its
        // message.
        try {
            verifier().verify(manifest, signature, newestAccepted, base);
            return std::nullopt;
        } catch (const ReleaseError& error) {
            if (message != nullptr) {
                *message = error.what();
            }
            return error.kind();
        }
    }

    const QTemporaryDir dir_;
    const MinisignKeyPair studio_{dir_.path().toStdString() + "/studio"};
};

TEST_F(ReleaseVerifierTest, AcceptsAGoodReleaseInBothForms) {
    // minisign 0.11 signs the BLAKE2b hash of the file by default ("ED"); -l is the legacy form
    // over the file itself ("Ed").
    for (const auto& [options, algorithm] :
         std::vector<std::pair<std::vector<std::string>, MinisignSignature::Algorithm>>{
             {{}, MinisignSignature::Algorithm::prehashed},
             {{"-l"}, MinisignSignature::Algorithm::legacy}}) {
        // The parsed signature's algorithm must match the signing option, and the stamp must equal
        // what parseReleaseStamp reads from the verified trusted comment.
        const std::string signature = signedBy(studio_, manifestText, options);
        EXPECT_EQ(MinisignSignature::parse(signature).algorithm(), algorithm) << signature;
        const VerifiedRelease release = verifier().verify(manifestText, signature, 0, base);
        ASSERT_NE(release.manifest.file(base + "version.txt"), nullptr);
        EXPECT_EQ(release.manifest.file(base + "version.txt")->size, 3);
        // minisign's default trusted comment: "timestamp:<seconds>\tfile:<name>[\thashed]".
        EXPECT_TRUE(release.trustedComment.starts_with("timestamp:")) << release.trustedComment;
        EXPECT_NE(release.trustedComment.find("\tfile:release.manifest"), std::string::npos);
        EXPECT_EQ(release.stamp, parseReleaseStamp(release.trustedComment).value_or(-1));
        // Shows the stamp came from the real signing clock, not a default of 0.
        EXPECT_GT(release.stamp, 1'600'000'000);
    }
}

TEST_F(ReleaseVerifierTest, ReadsThePublicKeyWithOrWithoutItsCommentLine) {
    const MinisignKey fromFile = MinisignKey::parse(studio_.publicKeyFile());
    const MinisignKey fromLine = MinisignKey::parse(studio_.publicKey());
    // Leading blanks and a trailing CR LF around the key line are tolerated.
    const MinisignKey padded = MinisignKey::parse("  " + studio_.publicKey() + "\r\n");
    EXPECT_EQ(fromFile.id(), fromLine.id());
    EXPECT_EQ(fromFile.bytes(), fromLine.bytes());
    EXPECT_EQ(padded.bytes(), fromLine.bytes());
    // The id as minisign names it in the public key's comment.
    EXPECT_NE(studio_.publicKeyFile().find("minisign public key " + keyIdText(fromLine.id())),
              std::string::npos)
        << studio_.publicKeyFile();
    // minisign writes the number without leading zeros.
    EXPECT_EQ(keyIdText({0x54, 0x76, 0xCE, 0x32, 0xF1, 0xB9, 0x62, 0x0C}), "C62B9F132CE7654");

    const std::string line = studio_.publicKey();
    // Refused keys: empty, one character short, one extra, first two characters changed, two keys,
    // a comment line without its label, a non-base64 character, and a blank line between comment
    // and key.
    for (const std::string& bad :
         {std::string(), line.substr(1), line + "A", "RX" + line.substr(2), line + "\n" + line,
          "comment\n" + line, line.substr(0, 55) + "*", "untrusted comment: x\n\n" + line}) {
        try {
            MinisignKey::parse(bad);
            ADD_FAILURE() << "accepted the key " << bad;
        } catch (const ReleaseError& error) {
            EXPECT_EQ(error.kind(), Kind::badTrustedKey) << bad;
        }
    }
}

TEST_F(ReleaseVerifierTest, RefusesAMissingSignature) {
    std::string message;
    EXPECT_EQ(refusal(manifestText, std::nullopt, 0, &message), Kind::missingSignature);
    EXPECT_NE(message.find("release.manifest.minisig"), std::string::npos) << message;
    // An empty signature counts as missing, just like an absent one.
    EXPECT_EQ(refusal(manifestText, std::string()), Kind::missingSignature);
}

TEST_F(ReleaseVerifierTest, RefusesASignatureByAnotherKeyNamingBothKeys) {
    const MinisignKeyPair other(path("other"));
    const std::string signature = signedBy(other, manifestText);
    std::string message;
    // The message names both the signer's key id and the trusted one, in minisign's hex form.
    EXPECT_EQ(refusal(manifestText, signature, 0, &message), Kind::wrongKey);
    const std::string theirs = keyIdText(MinisignKey::parse(other.publicKey()).id());
    const std::string ours = keyIdText(MinisignKey::parse(studio_.publicKey()).id());
    EXPECT_NE(message.find(theirs), std::string::npos) << message;
    EXPECT_NE(message.find(ours), std::string::npos) << message;
}

TEST_F(ReleaseVerifierTest, RefusesATamperedManifestOrComment) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-l"}}) {
        const std::string signature = signedBy(studio_, manifestText, options);
        std::string changed = manifestText;
        // Turns the size 3 into 4; adding one newline below is refused too, since any byte change
        // breaks the signature.
        changed[changed.find("file 3") + 5] = '4';
        EXPECT_EQ(refusal(changed, signature), Kind::badSignature);
        EXPECT_EQ(refusal(manifestText + "\n", signature), Kind::badSignature);

        // A newer time stamp written into the comment breaks the global signature.
        std::string comment = signature;
        // Points at the first digit after timestamp:, which is 10 characters long; swapping 9 and
        // 8 changes the trusted comment, which only the global signature covers.
        const std::size_t stamp = comment.find("timestamp:") + 10;
        comment[stamp] = comment[stamp] == '9' ? '8' : '9';
        EXPECT_EQ(refusal(manifestText, comment), Kind::badSignature);

        // A signature of another file by the same key.
        const std::string otherSignature = signedBy(studio_, manifestText + "file x\n", options);
        // Same key, but the signed text differs from the manifest checked.
        EXPECT_EQ(refusal(manifestText, otherSignature), Kind::badSignature);
    }
}

TEST_F(ReleaseVerifierTest, RefusesAnOlderReleaseAndAcceptsTheSameOrANewerOne) {
    const std::string signature = signedBy(studio_, manifestText, {"-t", "timestamp:1700000000"});
    std::string message;
    // A record one second newer refuses the release, and the message quotes the release's own
    // stamp; an equal or older record accepts it.
    EXPECT_EQ(refusal(manifestText, signature, 1700000001, &message), Kind::olderRelease);
    EXPECT_NE(message.find("1700000000"), std::string::npos) << message;
    EXPECT_EQ(refusal(manifestText, signature, 1700000000), std::nullopt);
    EXPECT_EQ(refusal(manifestText, signature, 1600000000), std::nullopt);
    EXPECT_EQ(verifier().verify(manifestText, signature, 0, base).stamp, 1700000000);
}

TEST_F(ReleaseVerifierTest, RefusesMalformedSignaturesAndUnstampedComments) {
    const std::string good = signedBy(studio_, manifestText);
    std::vector<std::string> lines;
    // Splits on LF into the four lines minisign writes: untrusted comment, signature, trusted
    // comment, global signature.
    for (std::size_t at = 0; at < good.size();) {
        const std::size_t end = good.find('\n', at);
        lines.push_back(good.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4U) << good;
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) {
            text += part + "\n";
        }
        return text;
    };
    // The algorithm "Xd" in place of "ED": the first base64 characters of the line are "RU".
    std::string unknown = lines[1];
    // Swaps only the first two characters, keeping the line's length and the rest of the
    // signature.
    unknown.replace(0, 2, "WG");
    // A non-signature, a missing line, an extra empty line, an unlabelled first line, added
    // padding, a signature cut by four characters, a trusted comment label with its blank dropped,
    // a global signature one character short, an unknown algorithm, an overlong line, and only
    // newlines.
    const std::vector<std::string> malformed = {
        "garbage",
        joined({lines[0], lines[1], lines[2]}),
        joined({lines[0], lines[1], lines[2], lines[3], ""}),
        joined({"comment: x", lines[1], lines[2], lines[3]}),
        joined({lines[0], lines[1] + "=", lines[2], lines[3]}),
        joined({lines[0], lines[1].substr(4), lines[2], lines[3]}),
        joined({lines[0], lines[1], "trusted comment:" + lines[2].substr(17), lines[3]}),
        joined({lines[0], lines[1], lines[2], lines[3].substr(1)}),
        joined({lines[0], unknown, lines[2], lines[3]}),
        joined({lines[0] + std::string(9000, 'x'), lines[1], lines[2], lines[3]}),
        std::string(100000, '\n'),
    };
    for (const std::string& signature : malformed) {
        EXPECT_EQ(refusal(manifestText, signature), Kind::malformedSignature)
            << signature.substr(0, 300);
    }
    // CR LF line ends are read as well.
    std::string windows;
    for (const std::string& line : lines) {
        windows += line + "\r\n";
    }
    // The same four lines ended by CR LF are accepted.
    EXPECT_EQ(refusal(manifestText, windows), std::nullopt);

    // Signed, but without a time stamp that can be read.
    const std::string unstamped = signedBy(studio_, manifestText, {"-t", "release 5"});
    std::string message;
    EXPECT_EQ(refusal(manifestText, unstamped, 0, &message), Kind::malformedSignature);
    EXPECT_NE(message.find("release 5"), std::string::npos) << message;
}

TEST_F(ReleaseVerifierTest, ReadsTheManifestOnlyOnceItsSignatureHolds) {
    const std::string broken = "vsth-release-manifest 1\nfile x\n";
    // The manifest is parsed only after its signature holds: malformed text signed as itself is
    // malformedManifest, while the same text with another text's signature stops at badSignature.
    EXPECT_EQ(refusal(broken, signedBy(studio_, broken)), Kind::malformedManifest);
    EXPECT_EQ(refusal(broken, signedBy(studio_, manifestText)), Kind::badSignature);
}

}  // namespace
