#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

/// A one-line progress bar on a terminal: bytes done of a total, and the file at work. Draws
/// nothing when the stream is not a terminal, so that logs and pipes stay clean.
class ProgressMeter {
  public:
    /// Draws on `stream` when it is a terminal.
    ProgressMeter(std::FILE* stream, std::int64_t total);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    /// The file whose bytes come next.
    void startFile(const std::string& name);
    void advance(std::int64_t bytes);
    /// Clears the bar, so that what is printed next starts on a clean line.
    void finish();

  private:
    void draw(bool always);

    std::FILE* stream_;
    bool terminal_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    std::string name_;
    std::chrono::steady_clock::time_point drawn_{};
};
