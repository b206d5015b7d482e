#pragma once

class ProgressBar;

/// One installable section of a section file.
class InstallerSection {
  public:
    /// Block counter limit of the section's transfers: progress is shown every FILTER + 1 blocks.
    static constexpr int FILTER = 128;

    /// Sets the bar that the section's downloads and archive extraction drive; null for none.
    static void setProgressBar(ProgressBar* bar);
    static ProgressBar* progressbar();

  private:
    static ProgressBar* progressbar_;
};
