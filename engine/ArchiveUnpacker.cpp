#include "engine/ArchiveUnpacker.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "engine/SafePath.h"
#include "engine/Section.h"
#include "engine/SectionChanges.h"
#include "engine/SignedFiles.h"
#include "support/ByteSource.h"
#include "support/DiskBudget.h"
#include "support/ErrorLog.h"
#include "support/PartialFiles.h"
#include "support/RemoteArchive.h"
#include "support/ReplacingFile.h"

namespace {

// Progress through an archive entry is counted in blocks of this size.
constexpr std::size_t entryBlockBytes = 2048;

/// Keeps an extraction's temporary file in the run's record while it is written, and while it
/// waits to be put in place, so that an exit or a crash in the middle leaves nothing that the
/// next run does not clear away.
class JournalEntry {
  public:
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

    /// The file is complete: it stays in the record until it is put in place.
    void handOver() { partials_ = nullptr; }

  private:
    PartialFiles* partials_;
    std::string partial_;
};

/// Counts an entry's bytes in the blocks that reading it delivers and shows the progress after
/// every FILTER + 1 of them.
class EntryCounter {
  public:
    explicit EntryCounter(std::int64_t size) : size_(size) {}

    template <class Show>
    void add(std::size_t bytes, const Show& show) {
        total_ += static_cast<std::int64_t>(bytes);
        if (counter_ == Section::FILTER) {
            show(downloadPercent(total_, size_));
            counter_ = 0;
        } else {
            ++counter_;
        }
    }
    std::int64_t total() const { return total_; }

  private:
    std::int64_t size_;
    std::int64_t total_ = 0;
    int counter_ = 0;
};

}  // namespace

ArchiveUnpacker::ArchiveUnpacker(RunContext& run, SectionChanges& changes, std::string folder,
                                 std::string section, std::int64_t diskReserve)
    : run_(run),
      changes_(changes),
      mainpath_(run.layout().instdir()),
      folder_(std::move(folder)),
      section_(std::move(section)),
      diskReserve_(diskReserve) {}

void ArchiveUnpacker::verifyAgainst(std::shared_ptr<SignedFiles> files, std::string archiveUrl) {
    signed_ = std::move(files);
    archiveUrl_ = std::move(archiveUrl);
}

void ArchiveUnpacker::unpack(ZipReader& zip) const {
    while (const std::optional<ZipReader::Entry> entry = zip.next()) {
        unpackEntry(zip, *entry);
    }
    zip.finish();
}

void ArchiveUnpacker::unpack(RemoteArchive& remote) const {
    remote.limitTo(signed_ ? signed_->fileCheck(archiveUrl_).expectedSize() : -1);
    const ZipDirectory* directory = remote.directory();
    if (directory == nullptr) {
        const std::unique_ptr<ByteSource> whole = remote.whole();
        ZipReader zip(*whole, checksums());
        unpack(zip);
        return;
    }
    const std::vector<ZipDirectoryEntry>& entries = directory->entries();
    const std::vector<Run> runs = plan(entries);
    if (runs.empty()) {
        for (const ZipDirectoryEntry& entry : entries) {
            passOver(entry);
        }
        return;
    }

    // The first run is asked for and its first entry read before anything is shown: an archive
    // that changed meanwhile, or one whose entries are not what its directory says, is then
    // read whole, as a stream, with nothing to tell the two ways apart.
    std::unique_ptr<ByteSource> source;
    std::unique_ptr<ZipReader> zip;
    std::optional<ZipReader::Entry> next;
    try {
        source = remote.entries(runs.front().first, runs.front().last);
        zip = std::make_unique<ZipReader>(*source, checksums());
        next = zip->next();
    } catch (const ArchiveError&) {
        next.reset();
    }
    if (!matches(next, entries[runs.front().first])) {
        zip.reset();
        source = remote.whole();
        ZipReader whole(*source, checksums());
        unpack(whole);
        return;
    }

    auto run = runs.begin();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (run == runs.end() || i < run->first) {
            passOver(entries[i]);
            continue;
        }
        if (!zip) {
            source = remote.entries(run->first, run->last);
            zip = std::make_unique<ZipReader>(*source, checksums());
            next = zip->next();
        } else if (!next) {
            next = zip->next();
        }
        if (!matches(next, entries[i])) {
            // The directory did not tell the truth here: from this entry on, the archive is
            // read as a stream reader reads it.
            zip.reset();
            source = remote.from(i);
            ZipReader rest(*source, checksums());
            unpack(rest);
            return;
        }
        zip->limitEntry(entries[i].size);
        unpackEntry(*zip, *std::exchange(next, std::nullopt));
        if (i == run->last) {
            if (zip->next()) {
                throw ArchiveError("the archive holds entries that its directory does not list");
            }
            zip->finish();
            zip.reset();
            source.reset();
            ++run;
        }
    }
}

std::vector<ArchiveUnpacker::Run> ArchiveUnpacker::plan(
    const std::vector<ZipDirectoryEntry>& entries) const {
    // An entry is fetched when the streaming rule would extract it: its size is unknown before
    // its data, or it differs from the local file's. Folders between fetched entries go with
    // them, so that a run of entries is one request.
    std::vector<bool> fetched(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipDirectoryEntry& entry = entries[i];
        if (entry.folder()) {
            continue;
        }
        const std::optional<std::string> local = localFor(entry.name);
        fetched[i] = local && !upToDate(entry.name, entry.sizeInHeader() ? entry.size : -1, *local,
                                        changes_.look(*local));
    }
    std::vector<Run> runs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!fetched[i]) {
            continue;
        }
        std::size_t last = i;
        for (std::size_t j = i + 1; j < entries.size() && (fetched[j] || entries[j].folder());
             ++j) {
            if (fetched[j]) {
                last = j;
            }
        }
        runs.push_back({i, last});
        i = last;
    }
    return runs;
}

bool ArchiveUnpacker::matches(const std::optional<ZipReader::Entry>& entry,
                              const ZipDirectoryEntry& listed) {
    return entry && entry->name == listed.name &&
           (entry->folder || entry->name.ends_with('/')) == listed.folder() &&
           (!listed.sizeInHeader() || listed.folder() || entry->size == listed.size);
}

std::optional<std::string> ArchiveUnpacker::localFor(const std::string& name) const {
    InstallPath target = entryPath(mainpath_, folder_, name);
    if (!target) {
        return std::nullopt;
    }
    return std::move(target.local);
}

std::string ArchiveUnpacker::checkedLocal(const std::string& name) const {
    InstallPath target = entryPath(mainpath_, folder_, name);
    const std::string shown = printable(name);
    // A line end in a name would write lines of its own into the status log.
    if (shown == name) {
        run_.notify(RunEvents::FileChecking{name});
    }
    if (!target) {
        throw RefusedPath("section " + section_ + ": the archive entry " + shown + " " +
                          target.refusal);
    }
    return std::move(target.local);
}

bool ArchiveUnpacker::upToDate(const std::string& name, std::int64_t size, const std::string& local,
                               const LocalFile& found) const {
    return size != -1 && found.regular && found.length == size &&
           (!signed_ || signed_->entryCurrent(changes_.contentOf(local), archiveUrl_, name));
}

void ArchiveUnpacker::makeFolderEntry(const std::string& name, const std::string& local) const {
    if (signed_) {
        signed_->checkFolder(archiveUrl_, name);
    }
    makeFolder(local);
}

void ArchiveUnpacker::passOver(const ZipDirectoryEntry& entry) const {
    const std::string local = checkedLocal(entry.name);
    if (entry.folder()) {
        makeFolderEntry(entry.name, local);
        return;
    }
    run_.notify(RunEvents::FileChecked{entry.name, changes_.look(local).length, entry.size, true});
    // Not fetched: the display goes through the entry as a reader of its data would.
    std::int64_t left = entry.size;
    readThrough(entry.name, entry.size, [&left](char* /*block*/, std::size_t size) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size)));
        left -= static_cast<std::int64_t>(count);
        return count;
    });
}

void ArchiveUnpacker::readThrough(const std::string& name, std::int64_t size,
                                  const BlockReader& read) const {
    using RunEvents::Transfer;
    run_.notify(RunEvents::TransferStarted{Transfer::passing, name, size});
    std::array<char, entryBlockBytes> block{};
    EntryCounter counter(size);
    while (const std::size_t bytes = read(block.data(), block.size())) {
        counter.add(bytes, [&](int percent) {
            run_.notify(RunEvents::TransferProgress{Transfer::passing, name, counter.total(), size,
                                                    percent});
        });
    }
    run_.notify(RunEvents::TransferDone{Transfer::passing, name, counter.total()});
}

void ArchiveUnpacker::unpackEntry(ZipReader& zip, const ZipReader::Entry& entry) const {
    using RunEvents::Transfer;
    const std::string local = checkedLocal(entry.name);
    if (entry.folder || entry.name.ends_with('/')) {
        makeFolderEntry(entry.name, local);
        return;
    }
    const LocalFile found = changes_.look(local);
    const bool current = upToDate(entry.name, entry.size, local, found);
    run_.notify(RunEvents::FileChecked{entry.name, found.length, entry.size, current});
    if (current) {
        readThrough(entry.name, entry.size,
                    [&zip](char* block, std::size_t size) { return zip.read(block, size); });
        return;
    }

    EntryCounter counter(entry.size);
    run_.notify(RunEvents::TransferStarted{Transfer::extraction, local, entry.size});
    std::optional<ContentCheck> check;
    if (signed_) {
        check = signed_->entryCheck(archiveUrl_, entry.name);
    }
    // Whole or nothing: the old file stays until the section's changes are put in place.
    changes_.beforeWrite(local);
    JournalEntry journalled(run_.journal(), ReplacingFile::partialPath(local));
    ReplacingFile out(local);
    DiskBudget budget(local, entry.size, diskReserve_, run_.writeAllowance());
    const char* data = nullptr;
    while (const std::size_t bytes = zip.readBlock(data)) {
        budget.check(out.size() + static_cast<std::int64_t>(bytes));
        if (check) {
            check->update(data, bytes);
        }
        out.write(data, bytes);
        for (std::size_t at = 0; at < bytes; at += entryBlockBytes) {
            counter.add(std::min(entryBlockBytes, bytes - at), [&](int percent) {
                run_.notify(RunEvents::TransferProgress{Transfer::extraction, local,
                                                        counter.total(), entry.size, percent});
            });
        }
    }
    if (check) {
        check->finish();
    }
    out.stage();
    journalled.handOver();
    changes_.written(local, check ? std::optional(check->expectedDigest()) : std::nullopt, false);
    run_.notify(RunEvents::TransferDone{Transfer::extraction, local, counter.total()});
}
