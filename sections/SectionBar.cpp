/*
 * Drives the wizard's progress bar through one transfer. SectionBar takes the bar set on
 * InstallerSection when it is constructed and leaves it alone when that is null. BarProgress
 * forwards a download's start, progress and finish to the bar, and writes the finished size to the
 * status console.
 */
#include "sections/SectionBar.h"

#include <utility>

#include "app/KorvaneInstaller.h"
#include "app/ProgressBar.h"
#include "sections/InstallerSection.h"

void refreshFrame() {
    if (WizardFrame* frame = KorvaneInstaller::GUI()) {
        frame->refresh();
    }
}

// The bar is read once, so a bar set later is not seen by this object.
SectionBar::SectionBar() : bar_(InstallerSection::progressbar()) {}

void SectionBar::start() const {
    if (bar_ != nullptr) {
        bar_->setIndeterminate(false);
        bar_->setMinimum(0);
        bar_->setMaximum(100);
        bar_->setValue(0);
    }
}

void SectionBar::show(int percent, const std::string& text) const {
    if (bar_ != nullptr) {
        bar_->setValue(percent);
        bar_->setText(text);
    }
    // The frame is refreshed even when there is no bar.
    refreshFrame();
}

void SectionBar::done() const {
    if (bar_ != nullptr) {
        bar_->setValue(0);
        bar_->setIndeterminate(true);
        bar_->setText("Working...");
    }
    refreshFrame();
}

BarProgress::BarProgress(std::string localFileName) : file_(std::move(localFileName)) {}

void BarProgress::started() {
    bar_.start();
}

void BarProgress::advanced(std::int64_t total, int percent) {
    // The size is shown in whole KB by integer division: 1536000 bytes show as 1500 KB.
    bar_.show(percent, "Downloading: " + file_ + " " + std::to_string(percent) + "% of " +
                           std::to_string(total / 1024) + " KB Done.");
}

void BarProgress::finished(std::int64_t total) {
    KorvaneInstaller::status().append("Downloaded: " + file_ + "\t\t" + kilobytesText(total) +
                                      " KB\n");
    bar_.done();
}
