#include "sections/ArchiveUnpacker.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/KorvaneInstaller.h"
#include "sections/InstallerSection.h"
#include "sections/LocalFiles.h"
#include "sections/SafePath.h"
#include "sections/SectionBar.h"
#include "support/ErrorLog.h"
#include "support/FileHandle.h"

namespace {

// Archive entries are read in blocks of this size; progress is counted in them.
constexpr std::size_t entryBlockBytes = 2048;
// Nobody sees the extracted files' buffering: sized for speed.
constexpr std::size_t extractBufferBytes = std::size_t{1} << 20;

void appendStatus(const std::string& line) {
    KorvaneInstaller::status().append(line);
}

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(std::string mainpath, std::string folder, std::string section)
    : mainpath_(std::move(mainpath)), folder_(std::move(folder)), section_(std::move(section)) {}

void ArchiveUnpacker::unpack(ZipReader& zip) const {
    while (const std::optional<ZipReader::Entry> entry = zip.next()) {
        unpackEntry(zip, *entry);
    }
    zip.finish();
}

void ArchiveUnpacker::unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) const {
    const InstallPath target = entryPath(mainpath_, folder_, entry.name);
    const std::string shown = printable(entry.name);
    // A line end in a name would write lines of its own into the status log.
    if (shown == entry.name) {
        appendStatus("Checking: " + entry.name + "\n");
    }
    if (!target) {
        throw RefusedPath("section " + section_ + ": the archive entry " + shown + " " +
                          target.refusal);
    }
    const std::string& local = target.local;
    if (entry.folder || entry.name.ends_with('/')) {
        makeFolder(local);
        return;
    }
    appendStatus("Current File Size: " + std::to_string(fileLength(local)) + "\n");
    appendStatus("New File Size: " + std::to_string(entry.size) + "\n");

    std::array<char, entryBlockBytes> block{};
    std::int64_t total = 0;
    int counter = 0;
    // Calls `show` after every FILTER + 1 blocks.
    auto count = [&](std::size_t bytes, const auto& show) {
        total += static_cast<std::int64_t>(bytes);
        if (counter == InstallerSection::FILTER) {
            show(downloadPercent(total, entry.size));
            counter = 0;
        } else {
            ++counter;
        }
    };

    if (entry.size != -1 && isFile(local) && fileLength(local) == entry.size) {
        appendStatus("The File " + entry.name + " is up to date.\n");
        appendStatus("Getting the next entry in the Zip file. This may take a while.\n");
        const SectionBar bar;
        bar.start();
        while (const std::size_t bytes = zip.read(block.data(), block.size())) {
            count(bytes, [&](int percent) {
                bar.show(percent, "Getting next entry, " + std::to_string(percent) + "% Done.");
            });
        }
        appendStatus("Getting next entry, 100% Done.\n");
        bar.done();
        return;
    }

    appendStatus("The File " + entry.name + " is out of date.\n");
    appendStatus("Starting Download and Extraction of: " + local + "\n");
    const SectionBar bar;
    bar.start();
    const FileHandle out = openFile(local, "wb");
    if (!out) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + local);
    }
    std::setvbuf(out.get(), nullptr, _IOFBF, extractBufferBytes);
    while (const std::size_t bytes = zip.read(block.data(), block.size())) {
        if (std::fwrite(block.data(), 1, bytes, out.get()) != bytes) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + local);
        }
        count(bytes, [&](int percent) {
            bar.show(percent, "Downloading And Extracting: " + local + " " +
                                  std::to_string(percent) + "% (" + std::to_string(total / 1024) +
                                  " KB) done.");
        });
    }
    // Only a file that is complete on disk counts as extracted.
    if (std::fflush(out.get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + local);
    }
    appendStatus("Downloaded And Extracted: " + local + "\t\t" + kilobytesText(total) + " KB\n");
    bar.done();
}
