#include "gui/ProgressBarFacade.h"

#include <algorithm>

#include "gui/GuiThread.h"

ProgressBarFacade::ProgressBarFacade(LabelledProgressBar& bar)
    : QObject(&bar), bar_(&bar), minimum_(bar.minimum()), maximum_(bar.maximum()) {}

void ProgressBarFacade::setIndeterminate(bool on) {
    onGuiThread(this, [this, on] {
        indeterminate_ = on;
        applyRange();
    });
}

void ProgressBarFacade::setMinimum(int minimum) {
    onGuiThread(this, [this, minimum] {
        minimum_ = minimum;
        maximum_ = std::max(maximum_, minimum);
        applyRange();
    });
}

void ProgressBarFacade::setMaximum(int maximum) {
    onGuiThread(this, [this, maximum] {
        maximum_ = maximum;
        minimum_ = std::min(minimum_, maximum);
        applyRange();
    });
}

void ProgressBarFacade::setValue(int value) {
    onGuiThread(this, [this, value] { bar_->setValue(value); });
}

void ProgressBarFacade::setText(const std::string& text) {
    onGuiThread(this, [this, label = QString::fromStdString(text)] { bar_->setLabel(label); });
}

void ProgressBarFacade::applyRange() {
    if (indeterminate_) {
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(minimum_, maximum_);
    }
}
