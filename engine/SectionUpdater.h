#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FilePrefetch;
class RemoteArchive;
class RunContext;
class Section;
class SectionChanges;
class SectionReader;
struct SectionStatement;

/// Carries out one section's lines against the install directory: folders and addresses,
/// plain files and archives, deletions and renames, notes and the version record, with every
/// step told to the run and the status log saved after every line.
///
/// What the lines change is held back (see SectionChanges) and put in place at the section's
/// end, together with its version record, when nothing of it failed; otherwise nothing of it
/// is, and the section keeps the record it had.
class SectionUpdater {
  public:
    SectionUpdater(Section& section, RunContext& run);
    ~SectionUpdater();
    SectionUpdater(const SectionUpdater&) = delete;
    SectionUpdater& operator=(const SectionUpdater&) = delete;

    /// Reads the section's lines from just after its name up to its "END", carries them out and
    /// commits them.
    void run();

  private:
    /// Carries out one step of the section's body; true at its "END".
    bool carryOut(const SectionStatement& statement);
    void setFolder(const std::string& folder);
    /// The install directory + the current folder + `name`, or none (the section then fails)
    /// when there is no current folder or the path would lead outside the install directory.
    std::optional<std::string> localPath(const std::string& name);
    /// Marks the section as failed for `cause`, telling the run of its first failure.
    void fail(const std::string& cause);
    /// The same for a line that is not carried out, and says why in the error log.
    void refuse(const std::string& reason);
    void readDescription();
    void readNote();
    void startNote();
    void recordVersion();
    /// Puts the section's changes and its records in place when nothing of it failed.
    void commit();
    void fileLine(const std::string& file, std::int64_t position);
    void plainFile(const std::string& file, const std::string& address, const std::string& local,
                   std::int64_t position);
    void archive(const std::string& file, const std::string& address, RemoteArchive* remote);

    Section& section_;
    RunContext& run_;
    SectionReader& reader_;
    std::optional<std::string> folderpath_;
    std::optional<std::string> url_;
    std::unique_ptr<SectionChanges> changes_;
    std::unique_ptr<FilePrefetch> prefetch_;
    // The versions that the section's "VERSION" lines record, in their order.
    std::vector<std::string> recorded_;
};
