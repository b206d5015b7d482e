#pragma once

#include <QProgressBar>
#include <optional>

/// A progress bar that can draw a text of its own instead of its percentage, taken as it
/// stands (the bar's format would expand "%p", "%v" and "%m" inside a file name), and also
/// while it only shows that work goes on.
class LabelledProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    using QProgressBar::QProgressBar;

    /// The text to draw; none brings the percentage back.
    void setLabel(std::optional<QString> label);
    const std::optional<QString>& label() const { return label_; }
    QString text() const override;

  private:
    std::optional<QString> label_;
};
