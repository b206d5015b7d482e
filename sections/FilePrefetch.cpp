/*
 * Starts file transfers for the lines just ahead of the console's reader, up to window at once,
 * and hands each one over when the console reaches its line. lookAhead reads forward from the
 * reader's position, notes where each plain-file line starts, and calls start, which makes a
 * FileFetch through fetch. take removes a started fetch by that position, and checkedLocal reports
 * its local path. wanted and fetch are static, so a line with no started fetch can be fetched the
 * same way.
 */
#include "sections/FilePrefetch.h"

#include <QString>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "sections/InstallerSection.h"
#include "sections/LocalFiles.h"
#include "sections/SafePath.h"
#include "sections/SignedFiles.h"
#include "sections/TextBlock.h"
#include "support/FileFetch.h"
#include "support/QvFileIO.h"

namespace {

// True for any name whose last three characters are "zip" in any case, such as "data.ZIP".
bool isArchiveName(const std::string& file) {
    return file.size() >= 3 && QString::fromStdString(file.substr(file.size() - 3))
                                       .compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0;
}

// Lines after which later lines may find the install directory or the section otherwise.
bool isBarrier(const std::string& line) {
    return line == "FOLDER" || line == "SUBFOLDER" || line == "DELETE" || line == "RENAME" ||
           line == "VERSION" || line == "NAME" || line == "END";
}

// One file on two lines, or on two spellings of it on Windows, is fetched one after the other.
bool sameFile(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

FilePrefetch::FilePrefetch(std::string mainpath, PartialFiles* partials)
    : mainpath_(std::move(mainpath)), partials_(partials) {}

FilePrefetch::~FilePrefetch() = default;

bool FilePrefetch::wanted(const std::string& local, const std::string& address,
                          std::int64_t length) {
    // A missing file, or one of another length, is always fetched. An equal length is enough only
    // when no signed release is set.
    if (!(isFile(local) && fileLength(local) == length)) {
        return true;
    }
    const std::shared_ptr<SignedFiles> release = InstallerSection::signedFiles();
    return release && !release->fileCurrent(local, address, length);
}

std::unique_ptr<FileFetch> FilePrefetch::fetch(const std::string& address, const std::string& local,
                                               PartialFiles* partials) {
    std::optional<ContentCheck> check;
    if (const std::shared_ptr<SignedFiles> release = InstallerSection::signedFiles()) {
        check = release->fileCheck(address);
    }
    return std::make_unique<FileFetch>(
        address, local, partials,
        [local, address](std::int64_t length) { return wanted(local, address, length); },
        std::move(check));
}

void FilePrefetch::lookAhead(QvFileIO& reader, const std::optional<std::string>& url,
                             const std::optional<std::string>& folder) {
    // With the window full, nothing is read; take frees a place.
    if (started_.size() >= window) {
        return;
    }
    // Saved so that the reader goes back there at the end, whatever line the loop stops at.
    const std::int64_t back = reader.position();
    // A URL line read ahead changes the address only for the lines read here.
    std::optional<std::string> address = url;
    while (started_.size() < window && reader.hasNext()) {
        // The position before the line is read is the key that take and checkedLocal match.
        const std::int64_t position = reader.position();
        const std::string line = reader.readFromFile().value_or(std::string());
        if (line.empty() || line == "NOAUTO") {
            continue;
        }
        if (line == "URL") {
            address = reader.readFromFile();
            continue;
        }
        if (line == "DESC" || line == "NOTE") {
            readTextBlock(reader, line == "DESC" ? "ENDDESC" : "ENDNOTE", 0, nullptr);
            continue;
        }
        // Without an address or a folder a file line cannot be placed, so reading stops.
        if (isBarrier(line) || isArchiveName(line) || !address || !folder) {
            break;
        }
        const InstallPath path = installPath(mainpath_, *folder + line);
        // A refused line is refused when its turn comes, and the look ahead ends there.
        if (!path || !start(position, *address + line, path.local)) {
            break;
        }
    }
    reader.returnTo(back);
}

bool FilePrefetch::start(std::int64_t position, const std::string& address,
                         const std::string& local) {
    for (const Started& started : started_) {
        // A line started by an earlier look ahead is passed over, and reading goes on.
        if (started.position == position) {
            return true;
        }
        // The same file on another line waits until the first fetch is handed over, so reading
        // stops.
        if (sameFile(started.local, local)) {
            return false;
        }
    }
    try {
        started_.push_back({position, local, fetch(address, local, partials_)});
        return true;
    } catch (const std::exception&) {
        // Not an address, or not in the signed release: its line says so when it is carried
        // out.
        return false;
    }
}

std::unique_ptr<FileFetch> FilePrefetch::take(std::int64_t position) {
    const auto found = std::find_if(started_.begin(), started_.end(), [position](const Started& s) {
        return s.position == position;
    });
    if (found == started_.end()) {
        return nullptr;
    }
    std::unique_ptr<FileFetch> fetch = std::move(found->fetch);
    // Erasing the entry frees a place in the window for the next lookAhead.
    started_.erase(found);
    return fetch;
}

// Unlike take, this leaves the fetch started.
std::optional<std::string> FilePrefetch::checkedLocal(std::int64_t position) const {
    const auto found = std::find_if(started_.begin(), started_.end(), [position](const Started& s) {
        return s.position == position;
    });
    if (found == started_.end()) {
        return std::nullopt;
    }
    return found->local;
}
