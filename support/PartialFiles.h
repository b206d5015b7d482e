#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "support/FileHandle.h"

/// The record of the temporary files that downloads and extractions have started and not yet
/// put in place, kept in a file of its own. A broken download is taken up again from it, in
/// this run or the next; what an earlier run left behind (an exit or a crash in the middle of
/// a file) and nobody took up is removed at the end of the run.
///
/// The file only grows while a run lasts (a line when a temporary file starts, one when it
/// ends), so keeping it costs an append per file; a line cut short by a crash is passed over.
class PartialFiles {
  public:
    /// Where a temporary file's bytes came from, for a Range request that asks for the rest.
    struct Source {
        std::string url;
        std::string validator;
        /// The whole resource's length, -1 when unknown: a file that holds all of it is
        /// complete, waiting to be put in place.
        std::int64_t length = -1;
    };

    /// Reads what earlier runs recorded in `journal` (UTF-8 path).
    explicit PartialFiles(std::string journal);
    ~PartialFiles();
    PartialFiles(const PartialFiles&) = delete;
    PartialFiles& operator=(const PartialFiles&) = delete;

    /// The source of the temporary file `partial` when it can be taken up: it is still there
    /// and came from `url` with a validator.
    std::optional<Source> resumable(const std::string& partial, const std::string& url) const;
    /// `partial` is being written, from `source` when that can be taken up later.
    void started(const std::string& partial, const Source& source);
    /// The same for a file that cannot be taken up.
    void started(const std::string& partial);
    /// `partial` is gone: put in place, or removed.
    void ended(const std::string& partial);
    /// Removes the temporary files of earlier runs that this run did not take up, and keeps
    /// this run's downloads that can be taken up next time. The record is written anew.
    void finish();

  private:
    struct Entry {
        Source source;
        bool thisRun = false;
    };

    /// Adds `line` to the journal; with `flush`, hands it to the system at once.
    void append(const std::string& line, bool flush);
    void rewrite();

    std::string journal_;
    FileHandle file_;
    std::map<std::string, Entry> entries_;
};
