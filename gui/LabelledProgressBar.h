#pragma once

#include <QProgressBar>
#include <optional>

/// A progress bar that can draw a text of its own instead of its percentage, taken as it
/// stands (the bar's format would expand "%p", "%v" and "%m" inside a file name), and also
/// while it only shows that work goes on.
///
/// The text stays whole for whoever reads it: `text()`, and a screen reader, which reads it as
/// the bar's description. What is drawn is one line that fits the bar: a local path in the text
/// is drawn relative to the install directory and, when the line is still too long, shortened
/// in its middle.
class LabelledProgressBar : public QProgressBar {
    Q_OBJECT

  public:
    explicit LabelledProgressBar(QWidget* parent = nullptr);

    /// The text to draw; none brings the percentage back. `file` is a local path that the text
    /// names, `folder` the install directory it lies in.
    void setLabel(std::optional<QString> label, const QString& file = {},
                  const QString& folder = {});
    const std::optional<QString>& label() const { return label_; }
    QString text() const override;
    /// The line drawn on the bar at its present width.
    QString drawnText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QString> label_;
    QString file_;
    QString folder_;
};
