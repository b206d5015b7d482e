#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

/// A write that would go beyond what its source declared, or leave the disk nearly full.
class DiskLimitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// How many bytes one file may take: no more than its source declared (when it declared a
/// size), and never so many that the volume keeps less than a reserve free. A server cannot
/// fill the player's disk with a small archive that inflates without end.
class DiskBudget {
  public:
    /// What stays free on the volume whatever a server sends.
    static constexpr std::int64_t defaultReserve = std::int64_t{64} << 20;

    /// `path` names the file to be written (its folder must exist); `declared` is the size its
    /// source announced, -1 for none.
    DiskBudget(std::string path, std::int64_t declared, std::int64_t reserve = defaultReserve);

    /// Throws DiskLimitError when the file may not grow to `size` bytes.
    void check(std::int64_t size);

  private:
    /// Asks how much the volume has free; without `fresh`, a look at the same folder less than
    /// a second ago, less what was allowed since, answers.
    void measure(bool fresh);
    /// Notes that the file may now grow to `size` bytes.
    void grant(std::int64_t size);

    std::string path_;
    std::filesystem::path folder_;
    std::int64_t declared_;
    std::int64_t reserve_;
    // The size last allowed, and the size up to which the last look at the volume lets the
    // file grow.
    std::int64_t checked_ = 0;
    std::int64_t allowed_ = 0;
};
