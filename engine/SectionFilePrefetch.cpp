#include "engine/SectionFilePrefetch.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/RunContext.h"
#include "support/HttpStream.h"

SectionFilePrefetch::SectionFilePrefetch(const RunContext& run, DownloadLimits limits)
    : run_(run), limits_(limits) {}

SectionFilePrefetch::~SectionFilePrefetch() = default;

void SectionFilePrefetch::lookAhead(SectionList& list) {
    // The request of the entry whose turn it is makes the window full.
    const std::size_t ahead = window - 1;
    if (sent_.size() >= ahead) {
        return;
    }
    for (const SectionList::Entry& entry : list.upcoming(ahead)) {
        if (sent_.size() >= ahead) {
            break;
        }
        if (entry.line < nextLine_) {
            continue;
        }
        nextLine_ = entry.line + 1;
        try {
            // Nothing is asked of a file that the release does not vouch for.
            static_cast<void>(run_.contentCheck(entry.url));
            // Of the host that answered first, where the file is asked for first.
            sent_.push_back(
                {entry.line, requestAhead(run_.mirrors().addresses(entry.url).front(), limits_)});
        } catch (const std::exception&) {
            // Not an address, or not listed: its turn says so.
        }
    }
}

std::unique_ptr<HttpStream> SectionFilePrefetch::take(const SectionList::Entry& entry,
                                                      SectionList& list) {
    std::unique_ptr<HttpStream> response;
    if (!sent_.empty() && sent_.front().line == entry.line) {
        response = std::move(sent_.front().response);
        sent_.pop_front();
    }
    nextLine_ = std::max(nextLine_, entry.line + 1);
    lookAhead(list);
    return response;
}
