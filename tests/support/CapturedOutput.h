#pragma once

#include <string>

/// Sends everything written to one of the process's output streams (a file descriptor) to a
/// temporary file while it lives, so that a test can read what the program wrote there.
class CapturedOutput {
  public:
    explicit CapturedOutput(int descriptor);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    /// Everything written since the capture began.
    std::string text() const;

  private:
    int descriptor_;
    int saved_ = -1;
    std::string path_;
};

/// What the program logs: the standard error stream.
class CapturedStderr : public CapturedOutput {
  public:
    CapturedStderr() : CapturedOutput(2) {}
};

/// The diagnostic lines on the standard output.
class CapturedStdout : public CapturedOutput {
  public:
    CapturedStdout() : CapturedOutput(1) {}
};
