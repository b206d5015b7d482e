// Installs one section, made of one archive, through the section update engine and prints, on
// its last line, the seconds it took and the peak memory, for bench/install.sh to compare.
//   install_bench URL_PREFIX ARCHIVE INSTALL_DIRECTORY/

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/KorvaneInstaller.h"
#include "sections/InstallerSection.h"
#include "support/HttpSession.h"
#include "support/QvFileIO.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL_PREFIX ARCHIVE INSTALL_DIRECTORY/\n", argv[0]);
        return 2;
    }
    const HttpSession http;
    const std::string directory = argv[3];
    std::filesystem::create_directories(directory + "Installer");
    const std::string manifest = directory + "Installer/bench.txt";
    std::ofstream(manifest, std::ios::binary)
        << "NAME\r\nBench\r\n\r\nFOLDER\r\n\\\r\nURL\r\n"
        << argv[1] << "\r\n"
        << argv[2] << "\r\nVERSION\r\n1\r\nEND\r\n";

    InstallerSection::versiontrack(std::make_shared<QvFileIO>(directory + "Installer/temp.txt"));
    const auto section = std::make_shared<InstallerSection>(
        directory, "bench.txt", std::make_shared<QvFileIO>(manifest));
    // Not on record: the section is out of date and checked.
    section->getSections(true, false);
    section->setSelected(true);
    InstallerSection::versiontrack(
        std::make_shared<QvFileIO>(directory + "Installer/installedversions.txt", true));

    const auto start = std::chrono::steady_clock::now();
    section->update();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", seconds.count(), usage.ru_maxrss);
    return section->errored() ? 1 : 0;
}
