// libFuzzer's entry for the parsers of a signed release: what a hostile server may send as
// manifest or signature, and the key text the build takes. The first byte picks the parser:
//   0: the manifest; 1: a signature file; 2: a public key; 3: manifest and signature together
//      through the verifier, split at the first "\n@@\n".
// Only a ReleaseError may come out; anything else stops the run, so that libFuzzer keeps it:
//
//   ./ReleaseFuzzer -max_len=65536 -dict=release.dict release-corpus/

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/MinisignKey.h"
#include "support/MinisignSignature.h"
#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/ReleaseStamp.h"
#include "support/ReleaseVerifier.h"

namespace {

constexpr std::string_view separator = "\n@@\n";
const std::string base = "http://127.0.0.1:9/qzr/downloads_public/updater/";
// The public half of the key that signed the seed in release-corpus/, so that mutations of it
// get past the key id to the signature checks.
constexpr std::string_view seedKey = "RWRUds4y8bli/Cx2ni5Zpaib5HJmB2v2n7t4yZ6Im/DXNCzoXZm+wzrk";

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Every file and entry of an accepted manifest is found again by its address.
void checkLookups(const ReleaseManifest& manifest) {
    for (const auto& [key, file] : manifest.files()) {
        const std::string url = isAbsoluteUrl(key) ? key : base + key;
        require(manifest.file(url) == &file);
        for (const auto& [name, entry] : file.entries) {
            require(manifest.entry(url, name) == &entry);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const MinisignKey key = MinisignKey::parse(seedKey);
    try {
        switch (data[0] % 4) {
            case 0:
                checkLookups(ReleaseManifest(input, base));
                break;
            case 1: {
                const MinisignSignature signature = MinisignSignature::parse(input);
                signature.verifiesMessage(key, input);
                signature.verifiesTrustedComment(key);
                parseReleaseStamp(signature.trustedComment());
                break;
            }
            case 2:
                MinisignKey::parse(input);
                break;
            default: {
                const std::size_t split = input.find(separator);
                const std::string_view manifest = input.substr(0, split);
                const std::string_view signature = split == std::string_view::npos
                                                       ? std::string_view()
                                                       : input.substr(split + separator.size());
                const VerifiedRelease release =
                    ReleaseVerifier(key).verify(manifest, signature, 0, base);
                checkLookups(release.manifest);
            }
        }
    } catch (const ReleaseError&) {
        // A clear refusal is what bad input must get.
    }
    return 0;
}
