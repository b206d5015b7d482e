/*
 * Draws the label cut to the width the box has now, while the check box's own text stays whole;
 * sizing, painting and the tool tip all measure from the same contents rectangle.
 */
#include "gui/ElidedCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

ElidedCheckBox::ElidedCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    // A check box keeps its whole label by default; this one may give up the end of it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedCheckBox::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // With a label 200 pixels wide and "Mm…" 30, the minimum is 170 narrower than the size hint; a
    // label shorter than "Mm…" gives a negative cut, held at zero.
    const int cut =
        metrics.horizontalAdvance(text()) - metrics.horizontalAdvance(QStringLiteral("Mm…"));
    QSize size = sizeHint();
    size.setWidth(size.width() - std::max(cut, 0));
    return size;
}

void ElidedCheckBox::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_CheckBox, option);
}

void ElidedCheckBox::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    setToolTip(shownText() == text() ? QString() : text());
}

QString ElidedCheckBox::shownText() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    return fontMetrics().elidedText(text(), Qt::ElideRight, room.width(), Qt::TextShowMnemonic);
}
