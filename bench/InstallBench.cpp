// Installs the sections of one or more section files through the section update engine, the
// way the installation page runs them with "Say Yes To All" checked, and prints, on its last
// line, the seconds the installation took and the peak memory, for the bench scripts to
// compare with other tools and with the whole program. With --release, every byte is checked
// against a release manifest as in a signed build (its signature is not checked here: that is
// once per run and costs nothing next to the files).
//   install_bench [--release MANIFEST BASE_URL] INSTALL_DIRECTORY/ SECTION_FILE...

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "engine/RunContext.h"
#include "support/HttpSession.h"
#include "support/ReleaseManifest.h"

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char* argv[]) {
    int first = 1;
    std::shared_ptr<const ReleaseManifest> release;
    if (argc > 3 && std::string_view(argv[1]) == "--release") {
        release = std::make_shared<const ReleaseManifest>(readWhole(argv[2]), argv[3]);
        first = 4;
    }
    if (argc < first + 2) {
        std::fprintf(stderr,
                     "usage: %s [--release MANIFEST BASE_URL] INSTALL_DIRECTORY/ SECTION_FILE...\n",
                     argv[0]);
        return 2;
    }
    const HttpSession http;
    EngineConfig config;
    if (release) {
        // Only a signed build checks bytes; the key itself is not used here.
        config.trustedKey = "bench";
    }
    RunContext run(config);
    run.setInstallDir(argv[first]);
    run.release(release);
    const std::filesystem::path working = run.layout().working();
    std::filesystem::create_directories(working);

    // The selection page's part: each file copied into the working folder and read there;
    // sections that are on record in their version are carried over, not selected.
    run.beginSelection();
    for (int i = first + 1; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        std::filesystem::copy_file(file, working / file.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        run.readSectionFile(file.filename().string(), file.string());
    }

    // The installation page's part, with the journal of temporary files that it keeps too.
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = run.install();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the peak resident size in kilobytes.
    std::printf("%.3f %ld\n", seconds.count(), usage.ru_maxrss);
    return outcome.failed.empty() ? 0 : 1;
}
