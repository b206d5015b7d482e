#pragma once

#include <cstdint>
#include <string>

#include "support/FileHandle.h"

class TextArea;

/// The status log file: the status console's text followed by CR LF, in the code page.
///
/// The console only grows at its end, apart from its last line, which may be rewritten; so
/// each save rewrites the file from the start of the last line it wrote before, and its cost
/// grows with what was added, not with the length of the log.
class StatusLog {
  public:
    explicit StatusLog(std::string path);

    const std::string& path() const { return path_; }
    /// Brings the file up to date with `console`. Throws std::system_error when the file cannot
    /// be opened or written; the next save then writes the whole text again.
    void save(const TextArea& console);

  private:
    std::string path_;
    FileHandle file_;
    // The file holds console text [0, stableText_) in its first fileStable_ bytes for good.
    std::size_t stableText_ = 0;
    std::uint64_t fileStable_ = 0;
    // The file's length after the last save: a shorter text cuts it there.
    std::uint64_t fileEnd_ = 0;
    std::uint64_t resets_ = 0;
};
