#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "engine/FilePrefetch.h"
#include "engine/SectionList.h"
#include "support/Download.h"

class HttpStream;

class RunContext;

/// The section files of a long section list, asked for before their turn, as many at once as
/// a section's plain files, so that their round trips overlap the reading of the files before
/// them. A response waits unread (a megabyte of it at most) until its entry's turn: the local
/// copy is written, the progress shown and a failure logged only then, in the list's order.
class SectionFilePrefetch {
  public:
    /// Requests under way at once, at most.
    static constexpr std::size_t window = FilePrefetch::window;

    /// Requests for `run`, each bounded by `limits`.
    SectionFilePrefetch(const RunContext& run, DownloadLimits limits);
    ~SectionFilePrefetch();
    SectionFilePrefetch(const SectionFilePrefetch&) = delete;
    SectionFilePrefetch& operator=(const SectionFilePrefetch&) = delete;

    /// The request sent for `entry`, the entry whose turn it is (none when none was), after
    /// sending those for the usable entries among the `list`'s next lines, so that with it
    /// `window` are under way. In a signed build, a file that the checked release does not
    /// list is not asked for: its turn says why.
    std::unique_ptr<HttpStream> take(const SectionList::Entry& entry, SectionList& list);

  private:
    void lookAhead(SectionList& list);

    struct Sent {
        std::size_t line;
        std::unique_ptr<HttpStream> response;
    };

    const RunContext& run_;
    DownloadLimits limits_;
    std::deque<Sent> sent_;
    // The first line of the list that the look ahead has not passed.
    std::size_t nextLine_ = 0;
};
