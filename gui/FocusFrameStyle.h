#pragma once

#include <QProxyStyle>

/// The program's style: the platform's own, with a focus frame that a keyboard user sees on
/// every control: two pixels wide in the highlight colour (more on a scaled screen, where a
/// pixel of the drawing is larger), whether the focus came by keyboard or not. The styles'
/// own frames are a one-pixel line, or none until a key was pressed.
class FocusFrameStyle : public QProxyStyle {
    Q_OBJECT

  public:
    /// Over the style named `base` (QStyleFactory's keys); the platform's default when empty.
    explicit FocusFrameStyle(const QString& base = {});

    /// The width of the frame, in the drawing's own pixels.
    static constexpr int frameWidth = 2;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
