#include "sections/InstallerSection.h"

ProgressBar* InstallerSection::progressbar_ = nullptr;

void InstallerSection::setProgressBar(ProgressBar* bar) {
    progressbar_ = bar;
}

ProgressBar* InstallerSection::progressbar() {
    return progressbar_;
}
