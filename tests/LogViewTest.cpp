#include "gui/LogView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/TextArea.h"
#include "gui/AccessibleNames.h"
#include "support/QtWait.h"

namespace {

std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        text += "Downloaded: files/s000/f" + std::to_string(i) + ".bin\t\t1 KB\n";
    }
    return text;
}

/// A view of `area` on the screen, about 20 lines high.
struct Shown {
    explicit Shown(TextArea& area) : view(area) {
        view.resize(view.sizeHint());
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    /// Takes what changed, as the window does once a frame.
    bool caughtUp() {
        view.catchUp();
        return view.lineCount() == view.model().lineCount();
    }
    LogView view;
};

TEST(LogView, LaysOutOnlyTheLinesInSightAndShowsTheNewest) {
    TextArea area;
    Shown shown(area);
    std::thread worker([&area] {
        for (int i = 0; i < 100; ++i) {
            area.append(numbered(i * 1000, (i + 1) * 1000));
        }
        area.append("the last line");
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return shown.caughtUp(); }));
    shown.view.viewport()->repaint();

    EXPECT_EQ(shown.view.lineCount(), 100001U);
    EXPECT_GT(shown.view.linesLaidOut(), 5U);
    EXPECT_LE(shown.view.linesLaidOut(), 40U);
    // The newest line is the last one drawn.
    EXPECT_EQ(shown.view.topLine() + shown.view.linesLaidOut(), shown.view.lineCount());
}

TEST(LogView, AReaderWhoScrolledBackKeepsHisPlace) {
    TextArea area;
    area.append(numbered(0, 500));
    Shown shown(area);
    shown.view.setFocus();
    QTest::keyClick(&shown.view, Qt::Key_Home);
    QTest::keyClick(&shown.view, Qt::Key_Down);
    QTest::keyClick(&shown.view, Qt::Key_PageDown);
    const std::size_t place = shown.view.topLine();
    EXPECT_GT(place, 1U);

    area.append(numbered(500, 1000));
    ASSERT_TRUE(waitUntil([&] { return shown.caughtUp(); }));
    EXPECT_EQ(shown.view.topLine(), place);

    // Back at the end, it follows the newest line again.
    QTest::keyClick(&shown.view, Qt::Key_End);
    area.append(numbered(1000, 1500));
    ASSERT_TRUE(waitUntil([&] { return shown.caughtUp(); }));
    const QScrollBar* bar = shown.view.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(shown.view.topLine(), static_cast<std::size_t>(bar->maximum()));
}

TEST(LogView, SelectsAndCopiesWithTheKeysAndTheMouse) {
    TextArea area;
    area.append("Starting section: Äpfel\nDownloaded: a.bin\t\t1 KB\nInstall Finished.\n");
    Shown shown(area);
    shown.view.setFocus();
    QApplication::clipboard()->clear();

    QTest::keyClick(&shown.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&shown.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), area.text());

    // A drag from the start of the first line into the second selects what lies between.
    QWidget* viewport = shown.view.viewport();
    const int lineHeight = shown.view.fontMetrics().lineSpacing();
    const QPoint from(1, 6);
    const QPoint to(viewport->width() - 2, 6 + lineHeight);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QMouseEvent drag(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    EXPECT_EQ(shown.view.selectedText().toStdString(),
              "Starting section: Äpfel\nDownloaded: a.bin\t\t1 KB");
}

TEST(LogView, AScreenReaderReadsItAsAReadOnlyText) {
    TextArea area;
    area.append("Starting section: Äpfel\nDownloaded: a.bin\n");
    Shown shown(area);
    nameScrollArea(shown.view, QStringLiteral("Status log"),
                   QStringLiteral("new lines at the end"));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&shown.view);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::EditableText);
    EXPECT_TRUE(reader->state().readOnly);
    EXPECT_TRUE(reader->state().multiLine);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Status log"));
    EXPECT_EQ(reader->text(QAccessible::Description), QStringLiteral("new lines at the end"));

    QAccessibleTextInterface* text = reader->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, -1).toStdString(), area.text());
    EXPECT_EQ(text->characterCount(), QString::fromStdString(area.text()).size());

    // "Downloaded" starts at character 24: the umlaut counts once.
    text->setSelection(0, 24, 34);
    EXPECT_EQ(shown.view.selectedText(), QStringLiteral("Downloaded"));
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(24, 34));
}

TEST(LogView, WhileItHasTheFocusAScreenReaderIsToldOfNewLinesAtMostOnceASecond) {
    TextArea area;
    area.append("Starting section: \xC3\x84pfel\n");
    Shown shown(area);
    // What a screen reader is told, and when.
    std::vector<std::pair<int, std::string>> heard;
    std::vector<std::chrono::steady_clock::time_point> when;
    const auto listen = [&] {
        return QObject::connect(&shown.view, &LogView::announced,
                                [&](int position, const QString& text) {
                                    heard.emplace_back(position, text.toStdString());
                                    when.push_back(std::chrono::steady_clock::now());
                                });
    };
    QMetaObject::Connection listening = listen();

    // Without the focus, nobody is told.
    shown.view.clearFocus();
    area.append("Checking: a.bin\n");
    shown.caughtUp();
    EXPECT_TRUE(heard.empty());

    // With it, only what comes afterwards; the last line, which may still be rewritten in
    // place, once a line follows it.
    shown.view.activateWindow();
    shown.view.setFocus();
    ASSERT_TRUE(waitUntil([&] { return shown.view.hasFocus(); }));
    area.append("Downloaded: a.bin\nDownloading: b.bin 10%");
    shown.caughtUp();
    area.replaceLastLine("Downloading: b.bin 90%");
    area.append("\nDownloaded: b.bin\n");
    shown.caughtUp();
    area.append("Done with section: \xC3\x84pfel\n");
    shown.caughtUp();
    ASSERT_TRUE(waitUntil(
        [&] { return !heard.empty() && heard.back().second.ends_with("\xC3\x84pfel\n"); }));
    std::string all;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        all += heard[i].second;
        if (i > 0) {
            // The view's own pace, which a busy machine can only make slower.
            EXPECT_GE(when[i] - when[i - 1], std::chrono::seconds(1));
            // Each piece follows the one before, where the view's text has it.
            EXPECT_EQ(heard[i].first,
                      heard[i - 1].first + QString::fromStdString(heard[i - 1].second).size());
        }
    }
    // The umlaut counts once: "Starting section: Äpfel\n" is 24 characters, "Checking" 16.
    EXPECT_EQ(heard.front().first, 24 + 16);
    EXPECT_EQ(all,
              "Downloaded: a.bin\nDownloading: b.bin 90%\nDownloaded: b.bin\n"
              "Done with section: \xC3\x84pfel\n");

    // While nobody listens (no screen reader, nothing connected), what is written is not told
    // later; what follows is told where it stands in the text.
    QObject::disconnect(listening);
    const qsizetype end = heard.back().first + QString::fromStdString(heard.back().second).size();
    heard.clear();
    area.append("Checking: c.bin\n");
    shown.caughtUp();
    listening = listen();
    area.append("Checking: d.bin\n");
    shown.caughtUp();
    area.append("Checking: e.bin\n");
    ASSERT_TRUE(waitUntil([&] {
        shown.caughtUp();
        return !heard.empty() && heard.back().second.ends_with("e.bin\n");
    }));
    const QString told = QString::fromStdString(heard.front().second);
    EXPECT_GE(heard.front().first, end + 16);
    EXPECT_EQ(shown.view.wholeText().mid(heard.front().first, told.size()), told);
    for (const auto& [position, text] : heard) {
        EXPECT_EQ(text.find("c.bin"), std::string::npos) << text;
    }
}

}  // namespace
