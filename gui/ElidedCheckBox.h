#pragma once

#include <QCheckBox>

/// A check box that draws as much of its label as fits, ending with "…" when the label is cut,
/// and then offers the whole label as its tool tip. Its text, and so its accessible name, stay
/// the whole label.
class ElidedCheckBox : public QCheckBox {
    Q_OBJECT

  public:
    explicit ElidedCheckBox(const QString& text, QWidget* parent = nullptr);

    /// Room for the box and the start of the label: the rest may be cut.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    /// The label as it fits the width the box has now.
    QString shownText() const;
};
