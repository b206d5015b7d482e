#pragma once

#include <string>

/// Sends everything written to the standard error stream (file descriptor 2) to a temporary
/// file while it lives, so that a test can read what the program logged.
class CapturedStderr {
  public:
    CapturedStderr();
    ~CapturedStderr();
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    /// Everything written since the capture began.
    std::string text() const;

  private:
    int saved_ = -1;
    std::string path_;
};
