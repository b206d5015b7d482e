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
    /// Whether a file name is one of those temporary names.
    static bool isPartialName(std::string_view name);

    /// Opens the temporary file. With `keep` > 0, its first `keep` bytes (from an earlier,
    /// broken attempt) stay and writing goes on after them; otherwise it starts empty.
    /// `durable`: the content reaches the disk before the rename, not only the system's cache.
    /// Throws std::system_error.
    explicit ReplacingFile(std::string target, std::int64_t keep = 0, bool durable = false);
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
    bool done_ = false;
};
