/*
 * Unpacks one section's zip archive. unpack asks the ZipReader for entries until none remain and
 * then calls finish, and each entry goes through unpackEntry. An entry's name is first confined
 * under the install directory. A folder entry then becomes a folder, a file whose local copy has
 * the same known length is read past, and any other file is streamed block by block into a
 * ReplacingFile that replaces the old file only on commit. While that file is written,
 * JournalEntry keeps its temporary path in the shared PartialFiles record, and DiskBudget checks
 * the growing size.
 */
#include "sections/ArchiveUnpacker.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/KorvaneInstaller.h"
#include "sections/InstallerSection.h"
#include "sections/LocalFiles.h"
#include "sections/SafePath.h"
#include "sections/SectionBar.h"
#include "support/DiskBudget.h"
#include "support/PartialFiles.h"
#include "support/ReplacingFile.h"

namespace {

// Archive entries are read in blocks of this size; progress is counted in them.
constexpr std::size_t entryBlockBytes = 2048;

/// Keeps an extraction's temporary file in the run's record while it is written, so that an
/// exit or a crash in the middle leaves nothing that the next run does not clear away.
class JournalEntry {
  public:
    // A null record, as when no PartialFiles is set, makes the entry do nothing. Because copying
    // is deleted, started and ended are each called once, for the same path.
    JournalEntry(PartialFiles* partials, std::string partial)
        : partials_(partials), partial_(std::move(partial)) {
        if (partials_ != nullptr) {
            partials_->started(partial_);
        }
    }
    ~JournalEntry() {
        if (partials_ != nullptr) {
            partials_->ended(partial_);
        }
    }
    JournalEntry(const JournalEntry&) = delete;
    JournalEntry& operator=(const JournalEntry&) = delete;

  private:
    PartialFiles* partials_;
    std::string partial_;
};

/// A path in an archive that would lead outside the install directory.
class UnsafePathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void appendStatus(const std::string& line) {
    KorvaneInstaller::status().append(line);
}

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(std::string mainpath, std::string folder, std::string section,
                                 std::int64_t diskReserve)
    : mainpath_(std::move(mainpath)),
      folder_(std::move(folder)),
      section_(std::move(section)),
      diskReserve_(diskReserve) {}

void ArchiveUnpacker::unpack(ZipReader& zip) const {
    while (const std::optional<ZipReader::Entry> entry = zip.next()) {
        unpackEntry(zip, *entry);
    }
    zip.finish();
}

void ArchiveUnpacker::unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) const {
    appendStatus("Checking: " + entry.name + "\n");
    // The check is made on the path under the section's folder. What it returns is relative to
    // mainpath_, and a refused entry throws before anything of it is written.
    const std::optional<std::string> relative = confinedPath(folder_ + entry.name);
    if (!relative) {
        throw UnsafePathError("section " + section_ + ": the archive entry " + entry.name +
                              " lies outside the install directory");
    }
    const std::string local = mainpath_ + *relative;
    // An entry counts as a folder by its flag or by a name ending in "/".
    if (entry.folder || entry.name.ends_with('/')) {
        makeFolder(local);
        return;
    }
    appendStatus("Current File Size: " + std::to_string(fileLength(local)) + "\n");
    appendStatus("New File Size: " + std::to_string(entry.size) + "\n");

    std::array<char, entryBlockBytes> block{};
    // total holds the bytes read so far for this entry; it feeds the percent and the KB shown,
    // whichever branch runs.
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

    // With a size of -1 the file is always rewritten. Otherwise, an existing file of exactly that
    // length counts as current.
    if (entry.size != -1 && isFile(local) && fileLength(local) == entry.size) {
        appendStatus("The File " + entry.name + " is up to date.\n");
        appendStatus("Getting the next entry in the Zip file. This may take a while.\n");
        const SectionBar bar;
        bar.start();
        // The entry's data is still read to its end here, block by block, with the bar moving,
        // before unpack asks for the next entry.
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
    // Whole or nothing: the old file stays until the new one is complete.
    ReplacingFile out(local);
    const std::shared_ptr<PartialFiles> partials = InstallerSection::partialFiles();
    // Declared after out, so it is destroyed first: the temporary path leaves the record before
    // out goes, whether commit ran or an exception is passing.
    const JournalEntry journalled(partials.get(), out.partial());
    DiskBudget budget(local, entry.size, diskReserve_);
    while (const std::size_t bytes = zip.read(block.data(), block.size())) {
        // The size the file would reach with this block is checked before the block is written, so
        // a block that the budget refuses is never written.
        budget.check(out.size() + static_cast<std::int64_t>(bytes));
        out.write(block.data(), bytes);
        count(bytes, [&](int percent) {
            bar.show(percent, "Downloading And Extracting: " + local + " " +
                                  std::to_string(percent) + "% (" + std::to_string(total / 1024) +
                                  " KB) done.");
        });
    }
    // Reached only when every block was written. A throw from read, check or write skips it, and
    // the old file stays.
    out.commit();
    appendStatus("Downloaded And Extracted: " + local + "\t\t" + kilobytesText(total) + " KB\n");
    bar.done();
}
