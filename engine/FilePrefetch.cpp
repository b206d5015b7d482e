#include "engine/FilePrefetch.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>

#include "engine/LocalFiles.h"
#include "engine/RunContext.h"
#include "engine/SafePath.h"
#include "engine/SectionChanges.h"
#include "engine/SectionReader.h"
#include "engine/SignedFiles.h"
#include "support/FileFetch.h"
#include "support/RequestPath.h"

namespace {

// Lines after which later lines may find the install directory or the section otherwise.
bool isBarrier(SectionKeyword keyword) {
    switch (keyword) {
        case SectionKeyword::remove:
        case SectionKeyword::rename:
        case SectionKeyword::version:
        case SectionKeyword::name:
        case SectionKeyword::end:
            return true;
        default:
            return false;
    }
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One file on two lines, or on two spellings of it on Windows, is fetched one after the other.
// It is asked for every pair of files in flight: names of one folder differ near their ends,
// so ASCII names are compared from there.
bool sameFile(const std::string& a, const std::string& b) {
    if (a.size() == b.size()) {
        bool ascii = true;
        for (std::size_t i = a.size(); ascii && i-- > 0;) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            ascii = x < 0x80 && y < 0x80;
            if (ascii && std::tolower(x) != std::tolower(y)) {
                return false;
            }
        }
        if (ascii) {
            return true;
        }
    } else if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::string folderNamed(const std::string& name) {
    return name == "\\" || name.empty() ? std::string() : name + "/";
}

FilePrefetch::FilePrefetch(std::string mainpath, RunContext& run, SectionChanges& changes)
    : mainpath_(std::move(mainpath)), run_(run), changes_(changes) {}

FilePrefetch::~FilePrefetch() = default;

bool FilePrefetch::wanted(const LocalFile& found, const std::string& local,
                          const std::string& address, std::int64_t length) const {
    if (!(found.regular && found.length == length)) {
        return true;
    }
    const std::shared_ptr<SignedFiles>& release = run_.signedFiles();
    return release && !release->fileCurrent(changes_.contentOf(local), address, length);
}

FilePrefetch::Fetch FilePrefetch::fetch(const std::string& address, const std::string& local,
                                        bool missing) {
    std::optional<ContentCheck> check;
    if (const std::shared_ptr<SignedFiles>& release = run_.signedFiles()) {
        check = release->fileCheck(address);
    }
    const LocalFile found = changes_.look(local, missing);
    changes_.beforeWrite(local);
    // The file's address on each host in turn, the one that answered the run first first.
    std::vector<std::string> addresses = run_.mirrors().addresses(address);
    const std::string first = addresses.front();
    addresses.erase(addresses.begin());
    auto transfer = std::make_unique<FileFetch>(
        first, local, run_.journal(),
        [this, found, local, address](std::int64_t length) {
            return wanted(found, local, address, length);
        },
        std::move(check), FileFetch::Completion::stage, std::move(addresses));
    transfer->onHostFailure([this](const std::string& failed) { run_.hostFailed(failed); });
    transfer->countWritesIn(run_.writeAllowance());
    return {found, std::move(transfer)};
}

bool FilePrefetch::room(const FileFetch* carried) const {
    std::size_t running = carried != nullptr && !carried->ended() ? 1 : 0;
    std::size_t ended = 0;
    for (const Started& started : started_) {
        ++(started.fetch.transfer->ended() ? ended : running);
    }
    return running < window && ended < waiting;
}

void FilePrefetch::lookAhead(SectionReader& reader, const std::optional<std::string>& url,
                             const std::optional<std::string>& folder, const FileFetch* carried) {
    if (!room(carried)) {
        return;
    }
    const std::int64_t back = reader.position();
    std::optional<std::string> address = url;
    std::optional<std::string> place = folder;
    // Lines already looked at are not read again: the look ahead goes on where it stopped,
    // unless the console has gone past that point.
    if (resume_ && resume_->position >= back) {
        if (resume_->blocked) {
            return;
        }
        address = resume_->address;
        place = resume_->folder;
        reader.moveTo(resume_->position);
    }
    resume_.reset();
    while (room(carried) && reader.hasNext()) {
        const SectionStatement line = reader.nextStatement();
        if (line.keyword == SectionKeyword::blank || line.keyword == SectionKeyword::noauto) {
            continue;
        }
        if (line.keyword == SectionKeyword::url) {
            address = line.first;
            continue;
        }
        if (line.keyword == SectionKeyword::desc || line.keyword == SectionKeyword::note) {
            reader.skipBlock(line.keyword);
            continue;
        }
        if (line.keyword == SectionKeyword::folder || line.keyword == SectionKeyword::subfolder) {
            // Folders are many in a game's tree: stopping at each would leave the link idle
            // while the last files before it end and the first after it start.
            if (std::optional<std::string> entered = enter(line, place)) {
                place = std::move(entered);
                continue;
            }
            resume_ = Resume{line.position, address, place, true};
            break;
        }
        if (isBarrier(line.keyword) || isArchiveName(line.first) || !address || !place) {
            resume_ = Resume{line.position, address, place, true};
            break;
        }
        const InstallPath path = installPath(mainpath_, *place + line.first);
        // A refused line is refused when its turn comes, and the look ahead ends there.
        const Start started =
            path ? start(line.position, fileAddress(*address, line.first), path) : Start::never;
        if (started != Start::started) {
            resume_ = Resume{line.position, address, place, started == Start::never};
            break;
        }
    }
    if (!resume_) {
        resume_ = Resume{reader.position(), address, place, false};
    }
    reader.moveTo(back);
}

std::optional<std::string> FilePrefetch::enter(const SectionStatement& line,
                                               const std::optional<std::string>& folder) const {
    std::string next;
    if (line.keyword == SectionKeyword::folder) {
        next = folderNamed(line.first);
    } else if (folder) {
        next = *folder + line.first + "/";
    } else {
        return std::nullopt;
    }
    const InstallPath path = installPath(mainpath_, next);
    if (!path) {
        return std::nullopt;
    }
    // Made now as its line makes it, for the files fetched into it; the line's turn finds it.
    if (!path.relative.empty()) {
        makeFolder(path.local);
    }
    return path.relative;
}

FilePrefetch::Start FilePrefetch::start(std::int64_t position, const std::string& address,
                                        const InstallPath& path) {
    const std::string& local = path.local;
    // Tried again once the line before has been carried out.
    if (sameFile(current_, local)) {
        return Start::later;
    }
    for (const Started& started : started_) {
        if (started.position == position) {
            return Start::started;
        }
        if (sameFile(started.local, local)) {
            return Start::later;
        }
    }
    try {
        started_.push_back({position, local, fetch(address, local, path.missing)});
        return Start::started;
    } catch (const std::exception&) {
        // Not an address, or not in the signed release: its line says so when it is carried
        // out.
        return Start::never;
    }
}

FilePrefetch::Fetch FilePrefetch::take(std::int64_t position, const std::string& local) {
    current_ = local;
    const auto found = std::find_if(started_.begin(), started_.end(), [position](const Started& s) {
        return s.position == position;
    });
    if (found == started_.end()) {
        return {};
    }
    Fetch fetch = std::move(found->fetch);
    started_.erase(found);
    return fetch;
}

std::optional<std::string> FilePrefetch::checkedLocal(std::int64_t position) const {
    const auto found = std::find_if(started_.begin(), started_.end(), [position](const Started& s) {
        return s.position == position;
    });
    if (found == started_.end()) {
        return std::nullopt;
    }
    return found->local;
}
