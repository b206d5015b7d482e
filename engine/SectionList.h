#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/QvFileIO.h"

/// The section list file ("filenames.txt") as one activation of the selection page reads it:
/// the entries whose section files are fetched, each with the local name of its copy in the
/// working folder. Entries that cannot be used are left out with a line in the error log.
class SectionList {
  public:
    struct Entry {
        /// The entry as written, trimmed: the address of the section file.
        std::string url;
        /// The name of its local copy in the working folder.
        std::string name;
        /// Its line's place among the list's lines, from 0.
        std::size_t line = 0;
    };

    /// Reads the list's local copy at `path`.
    explicit SectionList(std::string path);

    /// The next entry to fetch; none at the end of the list, after the entries a run reads,
    /// or once `sectionsListed`, the sections the run has listed so far, reaches its bound.
    std::optional<Entry> next(std::size_t sectionsListed);
    /// The usable entries among the `lines` lines after those `next` has handed out, as far as
    /// a run reads the list; nothing is said of them (in the error log) before `next` reaches
    /// them. For fetching them ahead: a bound on the sections may still end the list first.
    std::vector<Entry> upcoming(std::size_t lines);

    /// The text after the last "/" of `url`, or all of it.
    static std::string fileName(const std::string& url);
    /// Why `name` cannot be the local name of a section file; empty when it can.
    static std::string refusal(std::string_view name);

  private:
    /// A line of the list as read: its entry, and why it cannot be used (empty when it can).
    struct Line {
        Entry entry;
        std::string why;
    };

    /// Ends the list, saying why when entries are left unread.
    std::nullopt_t end(const std::string& why);
    /// Reads the list's next line.
    Line readLine();

    QvFileIO list_;
    // Lines read ahead of `next`, in order.
    std::deque<Line> ahead_;
    std::size_t lines_ = 0;
    int read_ = 0;
    bool ended_ = false;
    // The local names handed out so far, in a letter case of their own: Windows holds one file
    // for names that differ only in case.
    std::set<std::string> names_;
};
