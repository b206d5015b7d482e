#pragma once

#include <string>

class ProgressBar;

/// One installable section of a section file.
class InstallerSection {
  public:
    /// Block counter limit of the section's transfers: progress is shown every FILTER + 1 blocks.
    static constexpr int FILTER = 128;

    /// Sets the bar that the section's downloads and archive extraction drive; null for none.
    static void setProgressBar(ProgressBar* bar);
    static ProgressBar* progressbar();

    /// Copies the file at `address` into `localFileName`, showing the progress on the wizard's
    /// bar and the result in the status console. A failure is described in the error log and
    /// marks the section as failed.
    void download(const std::string& address, const std::string& localFileName);

    /// Whether something of this section failed during the installation.
    bool errored() const { return errored_; }

  private:
    static ProgressBar* progressbar_;

    bool errored_ = false;
};
