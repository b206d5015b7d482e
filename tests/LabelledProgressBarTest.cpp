/*
 * Checks what LabelledProgressBar draws and what it reports. When it is given a label with a file
 * path and that path's folder, it draws the path relative to the folder and shortens it in the
 * middle if the bar is too narrow. When it is given a plain label, it cuts the text at its end,
 * and with no label it shows the percentage. text() and the accessible description keep the full
 * label whatever is drawn.
 */
#include "gui/LabelledProgressBar.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QString>
#include <vector>

namespace {

// The folder is the prefix dropped from file in the drawn text, which leaves the path starting at
// Data/.
const QString folder = QStringLiteral("/home/player/Games/Vsth/Demo/");
const QString file = folder + QStringLiteral("Data/Sound/the harbour at night, long version.ogg");
const QString label =
    QStringLiteral("Downloading: ") + file + QStringLiteral(" 42% of 12 KB Done.");

TEST(LabelledProgressBar, DrawsOneLineThatFitsAndKeepsTheWholeTextForItsReaders) {
    const QString wide = QStringLiteral(
        "Downloading: Data/Sound/the harbour at night, long version.ogg 42% of 12 KB Done.");
    // Widths from the font that draws the text, which differs between systems.
    const QFontMetrics metrics(LabelledProgressBar().font());
    struct Case {
        const char* what;
        int width;
        QString drawn;  // empty: shortened in the path, checked below
    };
    // The narrow width is the advance of one possible shortened string plus 30 pixels, so the
    // exact cut depends on the font; that case leaves drawn empty and is checked by its start, its
    // end and the ellipsis.
    const std::vector<Case> cases = {
        {"a wide bar: the path relative to the install directory",
         metrics.horizontalAdvance(wide) + 60, wide},
        {"a narrow bar: the path shortened in its middle",
         metrics.horizontalAdvance(QStringLiteral("Downloading: Data/So\u2026ersion.ogg 42% of 12 "
                                                  "KB Done.")) +
             30,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelledProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(42);
        bar.resize(c.width, bar.sizeHint().height());
        bar.setLabel(label, file, folder);
        const QString drawn = bar.drawnText();
        if (!c.drawn.isEmpty()) {
            EXPECT_EQ(drawn, c.drawn);
        } else {
            EXPECT_TRUE(drawn.startsWith(QStringLiteral("Downloading: Data/")))
                << drawn.toStdString();
            EXPECT_TRUE(drawn.endsWith(QStringLiteral(".ogg 42% of 12 KB Done.")))
                << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
        }
        // Whichever case applies, the drawn string must fit inside the bar's width.
        EXPECT_LE(QFontMetrics(bar.font()).horizontalAdvance(drawn), c.width);
        EXPECT_EQ(bar.text(), label);
        EXPECT_EQ(bar.accessibleDescription(), label);
    }
}

// A 120-pixel bar shows only "42%" until a label is set; passing nullopt brings the percentage
// back and empties the accessible description.
TEST(LabelledProgressBar, WithoutAFileTheTextIsCutAtItsEndAndWithoutALabelItIsThePercentage) {
    LabelledProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(42);
    bar.resize(120, bar.sizeHint().height());
    EXPECT_EQ(bar.drawnText(), QStringLiteral("42%"));
    bar.setLabel(QStringLiteral("Install finished with errors: see the notes."));
    EXPECT_TRUE(bar.drawnText().endsWith(QChar(0x2026))) << bar.drawnText().toStdString();
    EXPECT_EQ(bar.text(), QStringLiteral("Install finished with errors: see the notes."));
    bar.setLabel(std::nullopt);
    EXPECT_EQ(bar.text(), QStringLiteral("42%"));
    EXPECT_EQ(bar.accessibleDescription(), QString());
}

}  // namespace
