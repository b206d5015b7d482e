#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/FileHandle.h"

/// A file written under a temporary name beside its target and put in place whole: until
/// `commit` the target keeps its old content, so a write that fails, breaks off or never ends
/// (an exit, a crash) leaves it exactly as it was.
class ReplacingFile {
  public:
    /// The temporary name of `target`'s new content: hidden beside it, in the same folder, so
    /// that it lies on the same volume and the final rename is one step.
    static std::string partialPath(const std::string& target);
    /// The temporary name beside `target` under which content that a section moves there
    /// waits (see PartialName.h).
    static std::string movedPath(const std::string& target);
    /// Whether a file name is one of those temporary names.
    static bool isPartialName(std::string_view name);

    struct Options {
        /// With `keep` > 0, the temporary file's first `keep` bytes (from an earlier, broken
        /// attempt) stay and writing goes on after them; otherwise it starts empty.
        std::int64_t keep = 0;
        /// The content reaches the disk before the rename, not only the system's cache.
        bool durable = false;
        /// Every write goes to the system at once, so that the bytes survive the process
        /// (an exit, a kill) for a later attempt to take up. Otherwise writes are gathered.
        bool direct = false;
    };

    /// Opens the temporary file. Throws std::system_error.
    ReplacingFile(std::string target, Options options);
    explicit ReplacingFile(std::string target);
    /// Removes the temporary file unless it was committed or kept.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Throws std::system_error.
    void write(const char* data, std::size_t size);
    /// Empties the temporary file: the content starts over.
    void restart();
    /// Bytes in the temporary file so far.
    std::int64_t size() const { return size_; }
    /// Puts the new content in place of the target. Throws std::system_error; the target is
    /// then unchanged.
    void commit();
    /// Leaves the complete content under the temporary name, closed, for the caller to put in
    /// place later. Throws std::system_error.
    void stage();
    /// Leaves the temporary file for a later attempt to take up.
    void keep();

    const std::string& partial() const { return partial_; }

  private:
    void flush();
    [[noreturn]] void fail(const char* what) const;

    std::string target_;
    std::string partial_;
    FileHandle file_;
    std::vector<char> buffer_;
    std::int64_t size_ = 0;
    bool durable_;
    bool direct_;
    bool done_ = false;
};
