#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Section.h"
#include "support/QvFileIO.h"

/// The installed-versions file while the install run writes it, as the target of the version
/// records. The file is replaced whole each time (written under a temporary name, then
/// renamed), never appended to, so at any moment (an exit, a crash, a power cut) it holds the
/// records carried over from the selection, those of the sections the run has finished (once
/// the file passes 16 KiB, the last quarter second's may still be on their way), and for each
/// section not reached yet the record it had before the run. At the end of the run it holds the
/// carried and the written records, in that order, and nothing else.
class InstalledVersionsFile : public QvFileIO {
  public:
    /// `carried`: the lines carried over from the selection. `before`: for every section of
    /// the run, in its order, the record it had before the run, or none.
    InstalledVersionsFile(std::string path, const std::vector<std::string>& carried,
                          std::vector<std::optional<std::string>> before);

    /// The file at `path` for an install run over `sections`: the records that the selection
    /// carried over (in `carried`, the temporary versions record) come first, and every
    /// installed section not up to date keeps its record until the run reaches it. Written at
    /// once.
    static std::shared_ptr<InstalledVersionsFile> startRun(const Section::List& sections,
                                                           QvFileIO* carried, std::string path);

    /// Writes the whole file as it stands. A failure is described in the error log.
    void save();
    /// What the file holds once the current section has ended with the version records
    /// `records` (its only ones): what a commit of the section puts in place.
    std::string contentAfterSection(const std::vector<std::string>& records) const;
    /// The current section has ended with `records`, and the file holds what
    /// `contentAfterSection` gave for them: it was committed with the section's files. The next
    /// `finishWriting` has nothing left to do.
    void sectionCommitted(const std::vector<std::string>& records);
    /// The run has ended: the file is written when anything is left unsaved.
    void finish();

    /// The current section's records are complete: the file is written anew without that
    /// section's earlier record, unless a large file was written very recently (`finish` catches
    /// up).
    void finishWriting() override;
    /// Ready for the next section's records.
    void restartWriting() override;
    /// A version record of the current section.
    void writeToFile(std::string_view text) override;
    void writeToFile() override;

    bool hasNext() override { return false; }
    std::optional<std::string> readFromFile() override { return std::nullopt; }
    std::optional<std::string> readLine(std::int32_t /*n*/) override { return std::nullopt; }
    void returnToStart() override {}

  private:
    /// The file's bytes: the carried and written records, then the records from before the run
    /// of the sections from `firstLater` on.
    std::string content(std::size_t firstLater) const;

    std::string path_;
    // The file's bytes for the carried and the written records.
    std::string written_;
    std::vector<std::optional<std::string>> before_;
    std::size_t section_ = 0;
    // What the current section has written so far.
    std::string sectionRecords_;
    bool unsaved_ = false;
    bool committed_ = false;
    std::chrono::steady_clock::time_point lastSave_;
    static constexpr std::size_t smallFileBytes = std::size_t{16} << 10;
    static constexpr std::chrono::milliseconds minSaveInterval{250};
};
