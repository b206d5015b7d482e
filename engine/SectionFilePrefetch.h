#pragma once

#include <cstddef>
#include <deque>
#include <memory>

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
    /// Requests under way at once, at most. Fewer than for plain files: a long list keeps a
    /// server that closes its connections often (after a few requests, or after each, as
    /// HTTP/1.0 servers do) busy accepting new ones, and small servers queue no more than five
    /// connections waiting to be accepted (Python's http.server, cpp-httplib): a sixth is
    /// dropped and tried again by the system a second later.
    static constexpr std::size_t window = 4;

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
