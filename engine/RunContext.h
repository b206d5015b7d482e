#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/EngineConfig.h"
#include "engine/InstallLayout.h"
#include "engine/RunEvent.h"
#include "engine/Section.h"
#include "engine/StatusFormatter.h"
#include "engine/TextArea.h"
#include "support/ContentCheck.h"
#include "support/DiskBudget.h"
#include "support/Download.h"
#include "support/MirrorList.h"

class HttpStream;

class InstalledVersionsFile;
class PartialFiles;
class QvFileIO;
class ReleaseManifest;
class SignedFiles;
class StatusLog;

/// What the preparation of the install directory and the check of the update server on the
/// options page found.
struct ServerCheck {
    enum class Outcome {
        /// The install directory's working folder cannot be written, or its disk is full: the
        /// run cannot go on, whatever the server says.
        unusableFolder,
        /// The updater is the newest; the run may go on.
        upToDate,
        /// The server names another updater version (or none): this one must not be used.
        outdated,
        /// A signed build found no release it can verify: nothing may be used.
        refused,
        /// No answer came from the server: it cannot be reached, or it took the request and
        /// said nothing.
        unreachable,
    };
    Outcome outcome = Outcome::upToDate;
    /// Why the folder cannot be used, the release was refused, or the server not reached.
    std::string reason;
    /// With `refused`: whether the release's bytes arrived and failed their check; false when
    /// the server answered without a release to check.
    bool checked = true;
};

/// How an installation ended.
struct RunOutcome {
    /// The sections that failed, in the order they were applied.
    Section::List failed;
    /// Whether a stop request ended the installation before its last section.
    bool stopped = false;
    /// The bytes of the plain files and archive entries written.
    std::int64_t bytesWritten = 0;
};

/// One run of the updater against one install directory: the state that the steps of a run
/// share, passed down to every part of the engine instead of living in the process. It owns
/// the install directory's layout, the status console and the install-notes area, the version
/// record, the journal of temporary files and the checked release, and it tells its observer
/// of every event.
///
/// The steps are one call each, made by a front end (the wizard's pages, the headless updater)
/// in this order: `prepare`, `loadSections`, `install`, `saveNotes`. Each runs on whatever
/// thread calls it, one at a time; the front end keeps them from overlapping.
class RunContext {
  public:
    /// Block counter limit of the server's small files: progress is shown every FILTER + 1
    /// blocks.
    static constexpr int FILTER = 1024;

    /// `observer` (none: nobody) is told of every event after the status text is written.
    explicit RunContext(EngineConfig config, RunObserver* observer = nullptr);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const EngineConfig& config() const { return config_; }
    /// The server's base URLs in the order they are tried: once `prepare` has found the first
    /// that answers, that one first.
    const MirrorList& mirrors() const { return mirrors_; }
    /// The host of `address` failed a file: the others are asked first from now on.
    void hostFailed(const std::string& address) { mirrors_.demote(address); }
    void setObserver(RunObserver* observer) { observer_ = observer; }
    RunObserver* observer() const { return observer_; }

    /// The install directory, ending with the platform's separator.
    void setInstallDir(std::string instdir);
    const InstallLayout& layout() const { return layout_; }
    /// "Say Yes To All" and "Update Installed Sections Only".
    void setOptions(bool autoSelect, bool installedonly);

    /// The status console: every line the run shows, from its first step on.
    TextArea& status() { return status_; }
    /// The notes to be shown and saved at the end.
    TextArea& notes() { return notes_; }

    /// Prepares the install directory (the working and temporary folders, the error log there,
    /// and the changes of a section that an earlier run left unfinished put in place) and
    /// checks the update server: in a signed build the release, then the updater's version.
    ServerCheck prepare();
    /// Fetches the section list and every section file it names, starts the temporary versions
    /// record and reads the files into sections, chosen as the options say. The sections are
    /// kept for the installation.
    const Section::List& loadSections();
    const Section::List& sections() const { return sections_; }
    /// Starts a selection afresh: no sections, and an empty temporary versions record.
    void beginSelection();
    /// Reads the section file `name` in the working folder into sections, chosen as the options
    /// say, after those read before; `url` names where it came from in the error log.
    void readSectionFile(const std::string& name, const std::string& url);
    /// Installs the loaded sections that are chosen and out of date, in order, rebuilding the
    /// installed-versions file on the way; returns how it went.
    RunOutcome install();
    /// Asks the installation to stop before its next file: the section under way fails, the
    /// later ones keep what they had, and the temporary files stay for the next run. Any
    /// thread, a signal handler included.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }
    /// Fetches the end notes, puts them before the installation's notes and saves the whole in
    /// the working folder under the time stamp of `arrival`; returns the saved file's path.
    std::string saveNotes(std::chrono::system_clock::time_point arrival);

    /// Fetches a small file of the server at `address` into `localFileName`, with its progress
    /// on the console's last line. A failure is described in the error log; the local file then
    /// holds what arrived before it. In a signed build the file must be one that the checked
    /// release lists; otherwise nothing of it is kept. Whether the whole file arrived.
    bool download(const std::string& address, const std::string& localFileName,
                  const DownloadLimits& limits = {});
    /// The same, reading the response to the request for it sent ahead (`requestAhead`; none:
    /// asking now).
    bool download(const std::string& address, const std::string& localFileName,
                  const DownloadLimits& limits, std::unique_ptr<HttpStream> sent);
    /// The bytes of a banner picture at `url`, checked against the release in a signed build.
    /// Throws when it cannot be fetched or is not vouched for.
    std::string fetchBanner(const std::string& url) const;

    /// Writes the event's lines to the status text, then tells the observer.
    void notify(const RunEvent& event);
    /// Brings the status log in the working folder up to date with the console. A failure is
    /// described in the error log.
    void saveStatusLog();
    /// Closes the status log's file, so that nothing holds it open meanwhile.
    void closeStatusLog();

    /// Where version records go: the temporary versions record while sections are read, the
    /// installed-versions file while they are installed.
    std::shared_ptr<QvFileIO> versions() const { return versions_; }
    void versions(std::shared_ptr<QvFileIO> file) { versions_ = std::move(file); }
    /// The installed-versions file while an installation runs; none otherwise.
    InstalledVersionsFile* records() const { return records_.get(); }
    /// What the install directory's volume must have free for a run to start, and what a
    /// section's changes must leave free to be committed.
    std::int64_t diskReserve() const { return diskReserve_; }
    void diskReserve(std::int64_t bytes) { diskReserve_ = bytes; }
    /// What an installation may write into the files it installs: in a signed build, the sizes
    /// that the release lists for the files of the sections it installs, and a margin.
    WriteAllowance* writeAllowance() const { return writeAllowance_.get(); }
    void limitWrites(std::optional<std::int64_t> listed) {
        writeAllowance_ = std::make_unique<WriteAllowance>(listed);
    }
    /// The journal of temporary files while an installation runs; none otherwise.
    PartialFiles* journal() const { return journal_.get(); }
    void journal(std::shared_ptr<PartialFiles> journal) { journal_ = std::move(journal); }
    /// What the checked release says of the files an installation writes; none in an unsigned
    /// build and outside an installation.
    const std::shared_ptr<SignedFiles>& signedFiles() const { return signedFiles_; }
    void signedFiles(std::shared_ptr<SignedFiles> files) { signedFiles_ = std::move(files); }
    /// The release that `prepare` checked; none before, and none in an unsigned build.
    std::shared_ptr<const ReleaseManifest> release() const;
    void release(std::shared_ptr<const ReleaseManifest> manifest);
    /// The check of the bytes of the server's file at `address`: none in an unsigned build.
    /// Throws UnverifiedContent when no checked release lists the file.
    std::optional<ContentCheck> contentCheck(const std::string& address) const;

  private:
    /// `download` without its error-log line: throws what failed.
    /// `listed`: the address that a signed release lists it under.
    void fetchServerFile(const std::string& address, const std::string& listed,
                         const std::string& localFileName, const DownloadLimits& limits,
                         std::unique_ptr<HttpStream> sent);
    /// Fetches the server's version file and compares it with this updater's version.
    ServerCheck checkVersion();
    /// What the release lists for the files of the wanted sections of `sections`; none in an
    /// unsigned build.
    std::optional<std::int64_t> listedWrites(const Section::List& sections) const;
    /// Says in the error log why the install folder cannot be used: on the standard error
    /// stream as it stands, and in the user's configuration folder.
    void reportUnusableFolder(const std::string& problem) const;

    /// Fetches the server's file at `address` from the first of its mirrors that answers
    /// (`MirrorList::addresses`); `sent`: a request for the first of them, sent ahead. Returns
    /// the base that answered (empty for an address under none); throws the last failure.
    std::string fetchFromServer(const std::string& address, const std::string& localFileName,
                                const DownloadLimits& limits, std::unique_ptr<HttpStream> sent);

    EngineConfig config_;
    MirrorList mirrors_;
    RunObserver* observer_;
    InstallLayout layout_;
    bool autoSelect_ = true;
    bool installedonly_ = false;
    TextArea status_;
    TextArea notes_;
    StatusFormatter formatter_;
    std::unique_ptr<StatusLog> statusLog_;
    // The status text's length when the log was last saved.
    std::size_t statusSavedAt_ = 0;
    static constexpr std::size_t statusLogPieceBytes = std::size_t{1} << 20;
    Section::List sections_;
    std::shared_ptr<QvFileIO> versions_;
    std::shared_ptr<InstalledVersionsFile> records_;
    std::int64_t diskReserve_;
    std::unique_ptr<WriteAllowance> writeAllowance_;
    std::shared_ptr<PartialFiles> journal_;
    std::shared_ptr<SignedFiles> signedFiles_;
    // Set on the options page's worker, read by the banners' and the installation's.
    mutable std::mutex releaseLock_;
    std::shared_ptr<const ReleaseManifest> release_;
    // The bytes of the files and entries that the current installation wrote.
    std::int64_t bytesWritten_ = 0;
    std::atomic<bool> stop_{false};
};
