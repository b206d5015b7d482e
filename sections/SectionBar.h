#pragma once

#include <cstdint>
#include <string>

#include "support/Download.h"

class ProgressBar;

/// The wizard's bar as a section drives it through one transfer or one archive entry.
class SectionBar {
  public:
    SectionBar();

    /// Determinate, from 0 to 100, at 0.
    void start() const;
    void show(int percent, const std::string& text) const;
    /// Back to "Working..." until the next transfer or entry starts.
    void done() const;

  private:
    ProgressBar* bar_;
};

/// Shows a section's download on the wizard's bar and its result in the status console.
class BarProgress : public DownloadProgress {
  public:
    explicit BarProgress(std::string localFileName);

    void started() override;
    void advanced(std::int64_t total, int percent) override;
    void finished(std::int64_t total) override;

  private:
    SectionBar bar_;
    std::string file_;
};

/// Asks the wizard frame, if there is one, to show the current page again.
void refreshFrame();
