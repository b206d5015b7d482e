#pragma once

#include <memory>
#include <string>

class ReleaseManifest;

/// Fetches the release manifest and its signature from the update server at the base URL
/// `base` and checks them against the studio's key `trustedKey` (minisign's base64 line), and
/// the release's time stamp against the newest one accepted before, which the working folder
/// `workingFolder` and the user's configuration folder keep. Returns the manifest, and keeps its
/// stamp. Throws ReleaseError naming
/// what is wrong: nothing of such a release may be used; and HttpError when the server gave no
/// answer at all.
std::shared_ptr<const ReleaseManifest> checkRelease(const std::string& base,
                                                    const std::string& trustedKey,
                                                    const std::string& workingFolder);

/// The same, from the mirror at `base` of the server whose paths the manifest lists under
/// `listedBase`. With `nextHostFollows`, a host that gives no answer or fails to serve the
/// manifest (a server error, a broken transfer) throws HttpError, so that the next is asked.
std::shared_ptr<const ReleaseManifest> checkRelease(const std::string& base,
                                                    const std::string& listedBase,
                                                    const std::string& trustedKey,
                                                    const std::string& workingFolder,
                                                    bool nextHostFollows);
