#include "engine/RunContext.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/CommitJournal.h"
#include "engine/InstallTimeStamp.h"
#include "engine/InstalledVersionsFile.h"
#include "engine/LocalFiles.h"
#include "engine/MetadataLimits.h"
#include "engine/ReleaseCheck.h"
#include "engine/SectionFilePrefetch.h"
#include "engine/SectionList.h"
#include "engine/SectionPlan.h"
#include "engine/SectionReader.h"
#include "engine/SignedFiles.h"
#include "engine/StatusLog.h"
#include "engine/TransferEvents.h"
#include "support/DiskBudget.h"
#include "support/ErrorLog.h"
#include "support/FailureRouting.h"
#include "support/FileHandle.h"
#include "support/HttpStream.h"
#include "support/PartialFiles.h"
#include "support/QvFileIO.h"
#include "support/ReleaseError.h"
#include "support/ReleaseManifest.h"
#include "support/Transfer.h"
#include "support/UserConfigFolder.h"

RunContext::RunContext(EngineConfig config, RunObserver* observer)
    : config_(std::move(config)),
      mirrors_([this] {
          std::vector<std::string> bases{config_.homeURL};
          bases.insert(bases.end(), config_.mirrorURLs.begin(), config_.mirrorURLs.end());
          return bases;
      }()),
      observer_(observer),
      layout_(config_.defaultDir),
      formatter_(status_, notes_),
      diskReserve_(DiskBudget::defaultReserve) {}

RunContext::~RunContext() = default;

void RunContext::setInstallDir(std::string instdir) {
    layout_ = InstallLayout(std::move(instdir));
}

void RunContext::setOptions(bool autoSelect, bool installedonly) {
    autoSelect_ = autoSelect;
    installedonly_ = installedonly;
}

ServerCheck RunContext::prepare() {
    // One level each: a missing install directory is not made, and a failure shows later.
    makeFolder(layout_.working());
    makeFolder(layout_.temporary());
    if (const std::string problem = folderProblem(layout_.working(), diskReserve_);
        !problem.empty()) {
        reportUnusableFolder(problem);
        return {ServerCheck::Outcome::unusableFolder, problem};
    }
    sendErrorLogTo(layout_.errorLog());
    // Before anything reads the installed versions: they may be part of what is finished.
    CommitJournal::recover(layout_);
    if (config_.signedBuild()) {
        try {
            // The release comes from the first host that serves it, and everything after it
            // from that host first.
            const std::vector<std::string> bases = mirrors_.bases();
            for (std::size_t i = 0; i < bases.size(); ++i) {
                const bool last = i + 1 == bases.size();
                try {
                    release(checkRelease(bases[i], config_.homeURL, config_.trustedKey,
                                         layout_.working(), !last));
                    mirrors_.prefer(bases[i]);
                    break;
                } catch (const HttpError& failure) {
                    if (last) {
                        throw;
                    }
                    logFailure(failure);
                }
            }
        } catch (const HttpError& silent) {
            logFailure(silent);
            return {ServerCheck::Outcome::unreachable, silent.what()};
        } catch (const ReleaseError& refused) {
            // Nothing of a release that cannot be verified is used.
            logFailure(refused);
            return {ServerCheck::Outcome::refused, refused.what(),
                    refused.kind() != ReleaseError::Kind::missingManifest};
        } catch (const std::exception& refused) {
            logFailure(refused);
            return {ServerCheck::Outcome::refused, refused.what()};
        }
    }
    return checkVersion();
}

void RunContext::reportUnusableFolder(const std::string& problem) const {
    const std::string what =
        "the install folder " + layout_.instdir() + " cannot be used: " + problem;
    logFailure("Install folder", what);
    // The install folder cannot hold the error log: the user's own folder keeps it.
    const std::string own = userConfigFolder();
    if (!own.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(nativePath(own), ignored);
        sendErrorLogTo(own + std::string(InstallLayout::errorLogName));
        logFailure("Install folder", what);
    }
}

ServerCheck RunContext::checkVersion() {
    const std::string versionFile = layout_.versionFile();
    ServerCheck check;
    try {
        mirrors_.prefer(
            fetchFromServer(mirrors_.bases().front() + std::string(InstallLayout::versionFileName),
                            versionFile, metadataLimits(versionFileMaxBytes), nullptr));
    } catch (const HttpError& failure) {
        logFailure(failure);
        if (!failure.answered()) {
            check = {ServerCheck::Outcome::unreachable, failure.what()};
        }
    } catch (const std::exception& failure) {
        logFailure(failure);
    }
    // Only the first line counts, trimmed, case and all.
    if (check.outcome == ServerCheck::Outcome::upToDate &&
        QvFileIO(versionFile).readFromFile() != config_.version) {
        check.outcome = ServerCheck::Outcome::outdated;
    }
    return check;
}

const Section::List& RunContext::loadSections() {
    sections_.clear();
    const std::string listFile = layout_.sectionList();
    download(mirrors_.bases().front() + std::string(InstallLayout::sectionListName), listFile,
             metadataLimits(sectionListMaxBytes));
    SectionList list(listFile);
    beginSelection();
    const DownloadLimits limits = metadataLimits(sectionFileMaxBytes);
    SectionFilePrefetch ahead(*this, limits);
    while (const std::optional<SectionList::Entry> entry = list.next(sections_.size())) {
        std::unique_ptr<HttpStream> sent = ahead.take(*entry, list);
        download(entry->url, layout_.inWorking(entry->name), limits, std::move(sent));
        readSectionFile(entry->name, entry->url);
    }
    return sections_;
}

void RunContext::beginSelection() {
    sections_.clear();
    const std::string record = layout_.temporaryVersions();
    // The old record lets go of the file first: Windows deletes no file that is still open.
    versions_.reset();
    std::error_code ignored;
    std::filesystem::remove(nativePath(record), ignored);
    versions_ = std::make_shared<QvFileIO>(record, false);
}

void RunContext::readSectionFile(const std::string& name, const std::string& url) {
    const std::string local = layout_.inWorking(name);
    auto reader = std::make_shared<SectionReader>(
        std::make_shared<QvFileIO>(local), name,
        [this](const std::string& section) { notify(RunEvents::SectionRead{section}); });
    const auto root = std::make_shared<Section>(layout_.instdir(), std::move(reader));
    const Section::List found = root->getSections(autoSelect_, installedonly_, versions_.get());
    // An empty copy, after a failed download for instance, must not cost the other files.
    if (found.empty()) {
        logFailure("Section file",
                   name + " (from \"" + url + "\") holds no section; it is left out");
        return;
    }
    sections_.insert(sections_.end(), found.begin(), found.end());
}

std::optional<std::int64_t> RunContext::listedWrites(const Section::List& sections) const {
    const std::shared_ptr<const ReleaseManifest> checked = release();
    if (!signedFiles_ || !checked) {
        return std::nullopt;
    }
    std::int64_t listed = 0;
    for (const auto& section : sections) {
        if (section->wanted()) {
            listed += planSection(*section, checked.get()).ceiling.value_or(0);
        }
    }
    return listed;
}

RunOutcome RunContext::install() {
    // A copy, so that the sections live as long as the run whatever becomes of the list.
    const Section::List sections = sections_;
    journal_ = std::make_shared<PartialFiles>(layout_.journal());
    if (config_.signedBuild()) {
        // Without a checked release nothing is vouched for, so nothing is installed.
        std::shared_ptr<const ReleaseManifest> checked = release();
        signedFiles_ = std::make_shared<SignedFiles>(
            checked ? std::move(checked) : std::make_shared<const ReleaseManifest>(),
            layout_.working());
    }
    limitWrites(listedWrites(sections));
    // The records that the selection carried over for up-to-date sections come first; until a
    // section is reached, the record it had before the run stays in the file too.
    records_ =
        InstalledVersionsFile::startRun(sections, versions_.get(), layout_.installedVersions());
    versions_ = records_;
    bytesWritten_ = 0;

    RunOutcome outcome;
    int number = 0;
    const auto changes = static_cast<int>(
        std::count_if(sections.begin(), sections.end(), [](const auto& s) { return s->wanted(); }));
    int changed = 0;
    for (const auto& section : sections) {
        if (stop_) {
            outcome.stopped = true;
            break;
        }
        const bool changing = section->wanted();
        notify(RunEvents::SectionStarted{section->name(), ++number,
                                         static_cast<int>(sections.size()),
                                         changing ? ++changed : 0, changes});
        section->update(*this);
        if (section->errored()) {
            outcome.failed.push_back(section);
        }
        // Each section's records are in the file before the next section starts.
        records_->finishWriting();
        records_->restartWriting();
    }
    records_->finish();
    records_.reset();
    // Waiting files that an unfinished commit still needs are not left over: they stay until
    // the next start has put them in place.
    if (!CommitJournal::pending(layout_)) {
        journal_->finish();
    }
    journal_.reset();
    if (signedFiles_) {
        signedFiles_->save();
        signedFiles_.reset();
    }
    outcome.bytesWritten = bytesWritten_;
    notify(RunEvents::RunFinished{!outcome.failed.empty(), bytesWritten_});
    saveStatusLog();
    closeStatusLog();
    return outcome;
}

std::string RunContext::saveNotes(std::chrono::system_clock::time_point arrival) {
    const std::string endnotePath = layout_.endnote();
    // A failed fetch is in the error log already; whatever the local copy holds is shown.
    download(mirrors_.bases().front() + std::string(InstallLayout::endnoteName), endnotePath,
             metadataLimits(endnoteMaxBytes));

    // Lines come trimmed; blank lines after the last text are never read.
    std::string endnote;
    QvFileIO endnoteFile(endnotePath);
    while (endnoteFile.hasNext()) {
        endnote += endnoteFile.readFromFile().value_or("") + "\n";
    }

    const std::string combined = endnote + "\n\n\n" + notes_.text();
    std::string notesPath = layout_.notesFile(installTimeStamp(arrival));
    QvFileIO notesFile(notesPath, false);
    notesFile.writeToFile(combined);
    notesFile.finishWriting();

    notify(RunEvents::NotesSaved{
        notesPath, combined +
                       "In case you ever need to re-read this information, it has been saved as " +
                       notesPath});
    return notesPath;
}

bool RunContext::download(const std::string& address, const std::string& localFileName,
                          const DownloadLimits& limits) {
    return download(address, localFileName, limits, nullptr);
}

bool RunContext::download(const std::string& address, const std::string& localFileName,
                          const DownloadLimits& limits, std::unique_ptr<HttpStream> sent) {
    try {
        fetchFromServer(address, localFileName, limits, std::move(sent));
        return true;
    } catch (const std::exception& failure) {
        logFailure(failure);
        return false;
    }
}

std::string RunContext::fetchFromServer(const std::string& address,
                                        const std::string& localFileName,
                                        const DownloadLimits& limits,
                                        std::unique_ptr<HttpStream> sent) {
    const std::vector<std::string> addresses = mirrors_.addresses(address);
    const bool underBases = addresses.size() == mirrors_.bases().size();
    for (std::size_t i = 0;; ++i) {
        try {
            fetchServerFile(addresses[i], mirrors_.listed(address), localFileName, limits,
                            i == 0 ? std::move(sent) : nullptr);
            return underBases ? mirrors_.bases()[i] : std::string();
        } catch (const HttpError& failure) {
            // A host that does not answer or fails in the middle: the next one has the same
            // file. One that answers that it has none has said so for all of them.
            if (i + 1 >= addresses.size() || (failure.answered() && !failure.transient())) {
                throw;
            }
            logFailure(failure);
            hostFailed(addresses[i]);
        }
    }
}

void RunContext::fetchServerFile(const std::string& address, const std::string& listed,
                                 const std::string& localFileName, const DownloadLimits& limits,
                                 std::unique_ptr<HttpStream> sent) {
    TransferEvents progress(*this, RunEvents::Transfer::serverFile, localFileName);
    std::optional<ContentCheck> check;
    try {
        check = contentCheck(listed);
    } catch (const UnverifiedContent&) {
        // Left empty, as a refused download leaves it: nothing of it is read.
        openFile(localFileName, "wb");
        throw;
    }
    downloadFile(address, localFileName, FILTER, progress, limits, check ? &*check : nullptr,
                 std::move(sent));
}

std::string RunContext::fetchBanner(const std::string& url) const {
    std::optional<ContentCheck> check = contentCheck(url);
    std::string bytes =
        fetchToMemory(url, static_cast<std::size_t>(bannerMaxBytes), metadataDeadline());
    if (check) {
        check->update(bytes.data(), bytes.size());
        check->finish();
    }
    return bytes;
}

void RunContext::notify(const RunEvent& event) {
    formatter_.apply(event);
    // The log is saved after each line of a section; a line that runs long (an archive of many
    // entries) has its text saved as it grows, so that the text is never copied whole for it.
    if (statusLog_ && status_.size() >= statusSavedAt_ + statusLogPieceBytes) {
        saveStatusLog();
    }
    if (const auto* done = std::get_if<RunEvents::TransferDone>(&event);
        done != nullptr && (done->kind == RunEvents::Transfer::sectionFile ||
                            done->kind == RunEvents::Transfer::extraction)) {
        bytesWritten_ += done->done;
    }
    if (observer_ != nullptr) {
        observer_->notify(event);
    }
}

void RunContext::saveStatusLog() {
    const std::string path = layout_.statusLog();
    if (!statusLog_ || statusLog_->path() != path) {
        statusLog_ = std::make_unique<StatusLog>(path);
    }
    statusSavedAt_ = status_.size();
    try {
        statusLog_->save(status_);
    } catch (const std::system_error& failure) {
        logFailure(failure);
    }
}

void RunContext::closeStatusLog() {
    statusLog_.reset();
}

std::shared_ptr<const ReleaseManifest> RunContext::release() const {
    const std::lock_guard lock(releaseLock_);
    return release_;
}

void RunContext::release(std::shared_ptr<const ReleaseManifest> manifest) {
    const std::lock_guard lock(releaseLock_);
    release_ = std::move(manifest);
}

std::optional<ContentCheck> RunContext::contentCheck(const std::string& address) const {
    if (!config_.signedBuild()) {
        return std::nullopt;
    }
    const std::shared_ptr<const ReleaseManifest> manifest = release();
    if (!manifest) {
        throw UnverifiedContent(address + ": no checked release vouches for it yet");
    }
    return ContentCheck::forFile(*manifest, address);
}
