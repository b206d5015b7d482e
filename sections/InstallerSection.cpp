#include "sections/InstallerSection.h"

#include <exception>

#include "app/KorvaneInstaller.h"
#include "app/ProgressBar.h"
#include "support/Download.h"
#include "support/ErrorLog.h"

namespace {

void refreshFrame() {
    if (WizardFrame* frame = KorvaneInstaller::GUI()) {
        frame->refresh();
    }
}

/// Shows a section's download on the wizard's bar and its result in the status console.
class BarProgress : public DownloadProgress {
  public:
    BarProgress(ProgressBar* bar, const std::string& localFileName)
        : bar_(bar), file_(localFileName) {}

    void started() override {
        if (bar_ != nullptr) {
            bar_->setIndeterminate(false);
            bar_->setMinimum(0);
            bar_->setMaximum(100);
            bar_->setValue(0);
        }
    }

    void advanced(std::int64_t total, int percent) override {
        if (bar_ != nullptr) {
            bar_->setValue(percent);
            bar_->setText("Downloading: " + file_ + " " + std::to_string(percent) + "% of " +
                          std::to_string(total / 1024) + " KB Done.");
        }
        refreshFrame();
    }

    void finished(std::int64_t total) override {
        KorvaneInstaller::status().append("Downloaded: " + file_ + "\t\t" + kilobytesText(total) +
                                          " KB\n");
        if (bar_ != nullptr) {
            bar_->setValue(0);
            bar_->setIndeterminate(true);
            bar_->setText("Working...");
        }
        refreshFrame();
    }

  private:
    ProgressBar* bar_;
    std::string file_;
};

}  // namespace

ProgressBar* InstallerSection::progressbar_ = nullptr;

void InstallerSection::setProgressBar(ProgressBar* bar) {
    progressbar_ = bar;
}

ProgressBar* InstallerSection::progressbar() {
    return progressbar_;
}

void InstallerSection::download(const std::string& address, const std::string& localFileName) {
    BarProgress progress(progressbar_, localFileName);
    try {
        downloadFile(address, localFileName, FILTER, progress);
    } catch (const std::exception& failure) {
        logFailure(failure);
        errored_ = true;
    }
}
