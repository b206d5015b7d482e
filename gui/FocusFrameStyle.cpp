#include "gui/FocusFrameStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

FocusFrameStyle::FocusFrameStyle(const QString& base)
    : QProxyStyle(base.isEmpty() ? nullptr : QStyleFactory::create(base)) {}

void FocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    // A pen drawn along the inside of the rectangle: both pixels fall within it.
    QPen pen(option->palette.color(QPalette::Highlight), frameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->drawRect(
        QRectF(option->rect)
            .adjusted(frameWidth / 2.0, frameWidth / 2.0, -frameWidth / 2.0, -frameWidth / 2.0));
    painter->restore();
}

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    const bool focused = (option->state & State_HasFocus) != 0;
    if (element == CE_CheckBox && focused) {
        // The frame goes round what a click takes, the square and the label, rather than the
        // label alone, which the style would frame.
        QStyleOptionButton unframed = *qstyleoption_cast<const QStyleOptionButton*>(option);
        unframed.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &unframed, painter, widget);
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(*option);
        frame.rect = subElementRect(SE_CheckBoxClickRect, option, widget);
        drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
    // Some styles mark a focused push button in its bevel only, with no focus frame.
    if (element == CE_PushButton && focused) {
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(*option);
        frame.rect = subElementRect(SE_PushButtonFocusRect, option, widget);
        drawPrimitive(PE_FrameFocusRect, &frame, painter, widget);
    }
}
