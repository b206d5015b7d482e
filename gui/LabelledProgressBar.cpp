#include "gui/LabelledProgressBar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <algorithm>

namespace {

// Room left on either side of the text, as the style leaves none and the frame is close.
constexpr int textMargin = 4;

}  // namespace

LabelledProgressBar::LabelledProgressBar(QWidget* parent) : QProgressBar(parent) {
    // The text goes inside the bar whatever the style: a style that draws it beside the bar
    // (Windows's) leaves it no more room than a percentage takes.
    setAlignment(Qt::AlignCenter);
}

void LabelledProgressBar::setLabel(std::optional<QString> label, const QString& file,
                                   const QString& folder) {
    if (label_ == label && file_ == file && folder_ == folder) {
        return;
    }
    label_ = std::move(label);
    file_ = file;
    folder_ = folder;
    setAccessibleDescription(label_.value_or(QString()));
    update();
}

QString LabelledProgressBar::text() const {
    return label_ ? *label_ : QProgressBar::text();
}

QString LabelledProgressBar::drawnText() const {
    const QString whole = text();
    const QFontMetrics metrics(font());
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const int room = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this).width() -
                     2 * textMargin;
    const qsizetype at = file_.isEmpty() ? -1 : whole.indexOf(file_);
    if (at < 0) {
        return metrics.elidedText(whole, Qt::ElideRight, room);
    }
    QString path = file_;
    if (!folder_.isEmpty() && path.startsWith(folder_)) {
        path.remove(0, folder_.size());
    }
    const QString before = whole.left(at);
    const QString after = whole.mid(at + file_.size());
    // The path gives way first, in its middle, where a name says least; the rest of the line
    // follows only when even "…" does not fit.
    const int pathRoom = std::max(room - metrics.horizontalAdvance(before + after),
                                  metrics.horizontalAdvance(QStringLiteral("\u2026")));
    return metrics.elidedText(before + metrics.elidedText(path, Qt::ElideMiddle, pathRoom) + after,
                              Qt::ElideRight, room);
}

void LabelledProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.text = drawnText();
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}
