#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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
    };

    /// Reads the list's local copy at `path`.
    explicit SectionList(std::string path);

    /// The next entry to fetch; none at the end of the list, after the entries a run reads,
    /// or once `sectionsListed`, the sections the run has listed so far, reaches its bound.
    std::optional<Entry> next(std::size_t sectionsListed);

    /// The text after the last "/" of `url`, or all of it.
    static std::string fileName(const std::string& url);
    /// Why `name` cannot be the local name of a section file; empty when it can.
    static std::string refusal(std::string_view name);

  private:
    /// Ends the list, saying why when entries are left unread.
    std::nullopt_t end(const std::string& why);

    QvFileIO list_;
    int read_ = 0;
    bool ended_ = false;
    // The local names handed out so far, in a letter case of their own: Windows holds one file
    // for names that differ only in case.
    std::set<std::string> names_;
};
