// Installs the sections of one or more section files through the section update engine, the
// way the installation page runs them with "Say Yes To All" checked, and prints, on its last
// line, the seconds the installation took and the peak memory, for the bench scripts to
// compare with other tools and with the whole program.
//   install_bench INSTALL_DIRECTORY/ SECTION_FILE...

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/KorvaneInstaller.h"
#include "sections/InstallerSection.h"
#include "support/HttpSession.h"
#include "support/QvFileIO.h"

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INSTALL_DIRECTORY/ SECTION_FILE...\n", argv[0]);
        return 2;
    }
    const HttpSession http;
    const std::string directory = argv[1];
    const std::filesystem::path working = directory + "Installer";
    std::filesystem::create_directories(working);

    // The selection page's part: each file copied into the working folder and read there;
    // sections that are on record in their version are carried over, not selected.
    InstallerSection::versiontrack(std::make_shared<QvFileIO>((working / "carried.txt").string()));
    InstallerSection::List sections;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        std::filesystem::copy_file(file, working / file.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        const auto root = std::make_shared<InstallerSection>(
            directory, file.filename().string(),
            std::make_shared<QvFileIO>((working / file.filename()).string()));
        const InstallerSection::List found = root->getSections(true, false);
        sections.insert(sections.end(), found.begin(), found.end());
    }
    InstallerSection::versiontrack(
        std::make_shared<QvFileIO>((working / "installedversions.txt").string(), true));

    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (const auto& section : sections) {
        KorvaneInstaller::status().append("Starting section: " + section->name() + "\n");
        section->update();
        failed = failed || section->errored();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the peak resident size in kilobytes.
    std::printf("%.3f %ld\n", seconds.count(), usage.ru_maxrss);
    return failed ? 1 : 0;
}
