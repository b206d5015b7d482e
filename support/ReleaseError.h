#pragma once

#include <stdexcept>
#include <string>

/// Why a release is refused. The message names what is wrong in words a player can pass on to
/// the studio; the kind lets the caller tell the cases apart.
class ReleaseError : public std::runtime_error {
  public:
    enum class Kind {
        /// The built-in public key is not a minisign public key: a broken build.
        badTrustedKey,
        /// The server has no release manifest, or it cannot be fetched.
        missingManifest,
        /// The server has no signature for the manifest, or an empty one.
        missingSignature,
        /// The signature file is not in minisign's format.
        malformedSignature,
        /// The manifest was signed with another key than the one built in.
        wrongKey,
        /// The signature does not match the manifest or its trusted comment.
        badSignature,
        /// The manifest is signed but its text breaks the format.
        malformedManifest,
        /// The release is older than one accepted before: a rollback.
        olderRelease,
        /// The release's manifest says that it is no longer to be accepted: a server frozen on
        /// an old release.
        expiredRelease,
    };

    ReleaseError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};
