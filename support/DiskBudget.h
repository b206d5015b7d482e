#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

/// A write that would go beyond what its source declared, or leave the disk nearly full.
class DiskLimitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// What a whole run may write into the files it installs: the most that its sections' files can
/// come to, as a release lists them, and a margin. Shared by a run's transfers, whichever
/// thread they write on.
class WriteAllowance {
  public:
    /// Room for what the run writes besides the listed bytes.
    static constexpr std::int64_t margin = std::int64_t{1} << 20;

    /// `listed` is none when the sizes are not known: then only each file's own bound holds.
    explicit WriteAllowance(std::optional<std::int64_t> listed);

    /// Counts `bytes` more for the file at `path`; throws DiskLimitError when the run would go
    /// beyond what it may write.
    void take(const std::string& path, std::int64_t bytes);

  private:
    std::optional<std::int64_t> limit_;
    std::atomic<std::int64_t> taken_{0};
};

/// How many bytes one file may take: no more than its source declared (when it declared a
/// size), and never so many that the volume keeps less than a reserve free. A server cannot
/// fill the player's disk with a small archive that inflates without end.
class DiskBudget {
  public:
    /// What stays free on the volume whatever a server sends.
    static constexpr std::int64_t defaultReserve = std::int64_t{64} << 20;

    /// `path` names the file to be written (its folder must exist); `declared` is the size its
    /// source announced, -1 for none. What the file grows by counts against `run` too, where
    /// given.
    DiskBudget(std::string path, std::int64_t declared, std::int64_t reserve = defaultReserve,
               WriteAllowance* run = nullptr);

    /// The file already holds `size` bytes, written by an earlier attempt: they count neither
    /// against the disk nor against the run again.
    void held(std::int64_t size);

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
    WriteAllowance* run_;
    // The size last allowed, and the size up to which the last look at the volume lets the
    // file grow.
    std::int64_t checked_ = 0;
    std::int64_t allowed_ = 0;
};
