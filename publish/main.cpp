// The studio's publishing tool: checks a server tree as the updater reads it, and writes the
// release manifest that the studio then signs with minisign.
//
//   vsth-publish check SERVER_DIR [BASE_URL]
//   vsth-publish manifest SERVER_DIR

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/ServerHost.h"
#include "publish/Findings.h"
#include "publish/ManifestWriter.h"
#include "publish/ServerTreeChecker.h"

namespace {

constexpr int usageStatus = 2;

int usage() {
    std::fprintf(stderr,
                 "usage: vsth-publish check SERVER_DIR [BASE_URL]\n"
                 "       vsth-publish manifest SERVER_DIR\n"
                 "\n"
                 "SERVER_DIR is the folder served at the server base URL (the folder of\n"
                 "version.txt and filenames.txt). BASE_URL defaults to this build's:\n"
                 "  http://%s/qzr/downloads_public/updater/\n",
                 serverHost().c_str());
    return usageStatus;
}

int check(const std::string& folder, std::string baseUrl) {
    if (!baseUrl.ends_with('/')) {
        baseUrl += '/';
    }
    const Findings findings = ServerTreeChecker(folder, baseUrl).check();
    for (const Findings::Finding& finding : findings.all()) {
        std::printf("%s\n", findingText(finding).c_str());
    }
    const std::size_t errors = findings.errors();
    std::printf("%zu error(s), %zu warning(s)\n", errors, findings.all().size() - errors);
    return errors > 0 ? 1 : 0;
}

int manifest(const std::string& folder) {
    try {
        const std::string path = ManifestWriter(folder).write(stderr);
        std::printf("wrote %s\nsign it with: minisign -S -m %s\n", path.c_str(), path.c_str());
        return 0;
    } catch (const ManifestError& error) {
        std::fprintf(stderr, "vsth-publish: %s\n", error.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // libarchive gives no names for non-ASCII entries under the "C" locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args.size() <= 3 && args[0] == "check") {
            return check(args[1], args.size() == 3 ? args[2]
                                                   : "http://" + serverHost() +
                                                         "/qzr/downloads_public/updater/");
        }
        if (args.size() == 2 && args[0] == "manifest") {
            return manifest(args[1]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vsth-publish: %s\n", error.what());
        return 1;
    }
    return usage();
}
