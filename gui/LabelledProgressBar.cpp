#include "gui/LabelledProgressBar.h"

void LabelledProgressBar::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    update();
}

QString LabelledProgressBar::text() const {
    return label_ ? *label_ : QProgressBar::text();
}
