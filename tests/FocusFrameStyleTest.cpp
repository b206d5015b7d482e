/*
 * Checks that the focus indication drawn by a FocusFrameStyle, constructed with the name "Fusion",
 * is at least FocusFrameStyle::frameWidth device pixels thick on every side at device pixel ratios
 * 1, 1.5 and 2. Each control is drawn twice into a white image, once without and once with
 * State_HasFocus. changedBand then measures how far the differing pixels run inward from each
 * edge. The control lambdas capture the style by reference, so it must outlive the loop.
 */
#include "gui/FocusFrameStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

/// How wide the band of changed pixels is on each side (left, right, top, bottom) of what
/// changed, across its middle.
struct Band {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// The box is the union of every differing pixel; if the two images are equal it stays empty,
// box.contains is false and all four counts are 0.
Band changedBand(const QImage& without, const QImage& with) {
    QRect box;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    // Counts consecutive changed pixels from an edge point, stepping inward, and stops at the
    // first unchanged pixel or on leaving the box; a frame 3 pixels thick on the left gives 3.
    const auto run = [&](QPoint from, QPoint step) {
        int count = 0;
        for (QPoint at = from; box.contains(at) && with.pixel(at) != without.pixel(at);
             at += step) {
            ++count;
        }
        return count;
    };
    const QPoint middle = box.center();
    return {run({box.left(), middle.y()}, {1, 0}), run({box.right(), middle.y()}, {-1, 0}),
            run({middle.x(), box.top()}, {0, 1}), run({middle.x(), box.bottom()}, {0, -1})};
}

/// A control drawn by the style at a scale, with and without the focus.
QImage drawn(double scale, bool focused,
             const std::function<void(QStyle::State, QPainter&)>& draw) {
    // The logical size 160x40 is multiplied by the scale, so at 1.5 the image is 240x60 pixels;
    // the device pixel ratio keeps painter coordinates logical, so the same option rect covers the
    // same area at every scale while the band is counted in device pixels.
    QImage image(QSize(160, 40) * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    // State_HasFocus is the only state that differs between the two drawings, so every changed
    // pixel comes from the focus indication.
    QStyle::State state = QStyle::State_Enabled | QStyle::State_Active;
    if (focused) {
        state |= QStyle::State_HasFocus;
    }
    draw(state, painter);
    return image;
}

TEST(FocusFrameStyle, TheFocusFrameIsAtLeastTwoPixelsWideAtEveryScale) {
    const FocusFrameStyle style(QStringLiteral("Fusion"));
    struct Control {
        const char* name;
        std::function<void(QStyle::State, QPainter&)> draw;
    };
    const std::vector<Control> controls = {
        {"push button",
         [&style](QStyle::State state, QPainter& painter) {
             QStyleOptionButton option;
             option.state = state;
             option.rect = QRect(10, 5, 120, 30);
             option.text = QStringLiteral("Next");
             option.palette = QApplication::palette();
             style.drawControl(QStyle::CE_PushButton, &option, &painter);
         }},
        {"check box",
         [&style](QStyle::State state, QPainter& painter) {
             QStyleOptionButton option;
             // State_On is set in both drawings, so the check mark cancels out of the difference.
             option.state = state | QStyle::State_On;
             option.rect = QRect(10, 5, 140, 30);
             option.text = QStringLiteral("Say Yes To All");
             option.palette = QApplication::palette();
             style.drawControl(QStyle::CE_CheckBox, &option, &painter);
         }},
    };
    for (const Control& control : controls) {
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(control.name) + " at " + std::to_string(scale));
            const Band band =
                changedBand(drawn(scale, false, control.draw), drawn(scale, true, control.draw));
            // floor rounds a fractional width down: a width of 2 at scale 1.5 asks for 3 pixels,
            // and a width of 1.5 at scale 1.5 asks for 2 (2.25 rounded down).
            const int least = static_cast<int>(std::floor(FocusFrameStyle::frameWidth * scale));
            EXPECT_GE(band.left, least);
            EXPECT_GE(band.right, least);
            EXPECT_GE(band.top, least);
            EXPECT_GE(band.bottom, least);
        }
    }
}

}  // namespace
