#pragma once

#include <memory>
#include <string>

class ReleaseManifest;

/// Fetches the release manifest and its signature from the update server and checks them
/// against the built-in key, and the release's time stamp against the newest one accepted
/// before, which the working folder `workingFolder` and the user's configuration folder keep.
/// Returns the manifest, and keeps its stamp. Throws ReleaseError naming what is wrong: nothing of
/// such a release may be used.
std::shared_ptr<const ReleaseManifest> checkRelease(const std::string& workingFolder);
