/*
 * Draws a TextArea's lines on demand as a scrollable, selectable, accessible log. `lines_` and
 * `top_` hold the view's idea of the text: `catchUp` refreshes the line count, and
 * `updateScrollBar` lays out the last screen of lines to find the scroll range in lines. Painting
 * lays out only the lines in sight through `laidOut`, whose cache is keyed by line number and is
 * dropped when the width changes. The selection is an anchor and a caret `Place`. Screen readers
 * see UTF-16 offsets that count one line feed after each line, and the accessible interface
 * converts these with `placeAt` and `offsetOf`.
 */
#include "gui/LogView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <memory>

#include "engine/TextArea.h"

namespace {

// As a QPlainTextEdit: the room between the frame and the text.
constexpr int margin = 4;

// Every length, column and offset in the view is taken from the converted QString, so all of them
// are in UTF-16 units.
QString fromModel(const std::string& text) {
    return QString::fromStdString(text);
}

/// What a screen reader reads: a read-only, multi-line text.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    // The EditableText role, together with the read-only state below, lets readers browse the log
    // like a text field.
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The text interface is handed out here so that readers can ask for characters, selection and
    // cursor; other interfaces come from the base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // Only index 0 exists. Its places are turned into offsets, and when nothing is selected an
    // empty range at 0 is reported.
    void selection(int index, int* start, int* end) const override {
        *start = 0;
        *end = 0;
        const auto range = view()->selection();
        if (index == 0 && range) {
            *start = view()->offsetOf(range->first);
            *end = view()->offsetOf(range->second);
        }
    }
    int selectionCount() const override { return view()->selection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int /*index*/) override { view()->clearSelection(); }
    // `select` takes the two places in either order, so start may lie after end.
    void setSelection(int /*index*/, int start, int end) override {
        view()->select(view()->placeAt(start), view()->placeAt(end));
    }

    // `selection` is ordered by `minmax`, so this is the later end of the range rather than the
    // place of the mouse caret.
    int cursorPosition() const override {
        const auto range = view()->selection();
        return range ? view()->offsetOf(range->second) : 0;
    }
    // No caret is moved here; the view only scrolls so that the line holding the offset is
    // visible.
    void setCursorPosition(int position) override {
        view()->showLine(view()->placeAt(position).line);
    }

    // A negative or too-large end means "to the end", and start is clamped into the range. For
    // example, text(5, -1) on a 12-character text gives mid(5, 7).
    QString text(int start, int end) const override {
        const QString whole = view()->wholeText();
        if (end < 0 || end > whole.size()) {
            end = static_cast<int>(whole.size());
        }
        start = std::clamp(start, 0, end);
        return whole.mid(start, end - start);
    }
    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }
    int characterCount() const override { return static_cast<int>(view()->wholeText().size()); }

    QRect characterRect(int /*offset*/) const override { return {}; }
    int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int start, int /*end*/) override {
        view()->showLine(view()->placeAt(start).line);
    }
    // No formatting is reported: the attribute run is empty, at the offset itself.
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

  private:
    LogView* view() const { return static_cast<LogView*>(widget()); }
};

// Returning null for any object that is not a LogView lets Qt fall back to its other factories.
QAccessibleInterface* accessibleFactory(const QString& /*className*/, QObject* object) {
    if (auto* view = qobject_cast<LogView*>(object)) {
        return new LogViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

LogView::LogView(TextArea& model, QWidget* parent) : LogView(parent) {
    setModel(model);
}

// `model_` starts at the view's own empty `none_`, so it is never null.
LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent), model_(&none_) {
    // The static local runs its initializer once per process, so the factory is installed by the
    // first view only.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // Lines wrap at the viewport's width, so horizontal scrolling is never needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Single-shot timer that announces lines which arrived too soon after the previous
    // announcement.
    announceLater_ = new QTimer(this);
    announceLater_->setSingleShot(true);
    connect(announceLater_, &QTimer::timeout, this, [this] { announceNewLines(); });
}

LogView::~LogView() = default;

// `catchUp` returns at once unless the model reports a change, so the model is told first that all
// of it changed.
void LogView::setModel(TextArea& model) {
    model_ = &model;
    model.changeAll();
    catchUp();
}

// Example: 50 columns with an 8-pixel "m", a frame of 1 and the margin of 4 give a width of 400 +
// 2 × 5 = 410.
QSize LogView::sizeHint() const {
    const QFontMetrics metrics(font());
    const int room = 2 * (frameWidth() + margin);
    return {columns_ * metrics.horizontalAdvance(QLatin1Char('m')) + room,
            rows_ * metrics.lineSpacing() + room};
}

void LogView::setGridSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    updateGeometry();
}

bool LogView::catchUp() {
    if (!model_->takeChange()) {
        return false;
    }
    const std::size_t before = lines_;
    lines_ = model_->lineCount();
    // If the count shrinks, the text was replaced; the selection's places no longer mean anything,
    // and `top_` is pulled back to the last line.
    if (lines_ < before) {
        // The whole text was replaced.
        clearSelection();
        top_ = std::min(top_, lines_ - 1);
    }
    updateScrollBar();
    viewport()->update();
    // After a replacement, or when no complete line was added beyond those already announced, the
    // announced state is reset instead of reading anything. For example, with 10 lines announced
    // and now 8 lines, nothing is read.
    if (lines_ < before || lines_ <= announcedLines_) {
        startAnnouncing();
        if (QAccessible::isActive()) {
            // A text update must travel as its own event class: the accessibility bridges read
            // its texts. The view does not know what the lines were, so it names none, and a
            // screen reader reads the text again.
            QAccessibleTextUpdateEvent changed(this, 0, QString(), QString());
            QAccessible::updateAccessibility(&changed);
        }
    } else {
        announceNewLines();
    }
    return true;
}

void LogView::startAnnouncing() {
    // The last line may still be rewritten in place (a download's progress): it is news once a
    // line follows it.
    announcedLines_ = lines_ - 1;
    announcedEnd_ = offsetOf({announcedLines_, 0});
    announceLater_->stop();
    readerAway_ = false;
}

void LogView::announceNewLines() {
    // Only lines followed by another line are complete, so `lines_ - 1` of them count.
    const std::size_t whole = lines_ - 1;
    if (!hasFocus() || whole <= announcedLines_) {
        return;
    }
    if (!QAccessible::isActive() &&
        !isSignalConnected(QMetaMethod::fromSignal(&LogView::announced))) {
        // Nobody listens: no screen reader is active (the event would go nowhere) and nothing
        // watches the announcements, and a long run would build its news again and again for
        // nobody. What is written meanwhile is no news once someone listens.
        readerAway_ = true;
        return;
    }
    // A reader has just come back: everything written while it was away is marked as old rather
    // than read out as a backlog.
    if (readerAway_) {
        startAnnouncing();
        return;
    }
    // A screen reader reads what it is told; more than once a second, it would read nothing
    // else while a run goes on.
    constexpr std::chrono::seconds pace{1};
    const auto now = std::chrono::steady_clock::now();
    // Example: 300 ms after the last announcement the timer is set for 700 ms, and later lines in
    // that window are gathered into one announcement.
    if (now - announced_ < pace) {
        if (!announceLater_->isActive()) {
            announceLater_->start(
                std::chrono::duration_cast<std::chrono::milliseconds>(pace - (now - announced_)));
        }
        return;
    }
    QString news;
    // Lines from the first unannounced one up to the last complete one, each ending in a line
    // feed, just as `offsetOf` counts them.
    for (const std::string& line : model_->lines(announcedLines_, whole - announcedLines_)) {
        news += fromModel(line) + QLatin1Char('\n');
    }
    QAccessibleTextInsertEvent inserted(this, announcedEnd_, news);
    QAccessible::updateAccessibility(&inserted);
    emit announced(announcedEnd_, news);
    announcedLines_ = whole;
    // Adding the news's own length keeps `announcedEnd_` equal to `offsetOf({announcedLines_,
    // 0})`.
    announcedEnd_ += static_cast<int>(news.size());
    announced_ = now;
}

int LogView::lineWidth() const {
    // At least 1 pixel, so that a collapsed viewport still yields lines to lay out.
    return std::max(1, viewport()->width() - 2 * margin);
}

void LogView::layOut(QTextLayout& layout, const QString& text) const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every eight space widths.
    option.setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * 8);
    layout.setText(text);
    layout.setFont(font());
    layout.setTextOption(option);
    // The glyphs shaped for the line breaks are kept for drawing: a kept line is drawn soon
    // after it is laid out, most often in the same frame.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0;
    // Each visual line is broken at the line width and stacked below the previous one; their
    // summed heights form the layout's bounding height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

void LogView::updateScrollBar() {
    // How many of the last lines fill the viewport: the top line of the view at the end. They
    // are kept laid out, since the view mostly shows the end.
    const int room = viewport()->height() - 2 * margin;
    constexpr std::size_t batch = 16;
    std::vector<Drawn> ending;
    int height = 0;
    bool full = false;
    while (!full && ending.size() < lines_) {
        const std::size_t count = std::min(batch, lines_ - ending.size());
        const std::size_t first = lines_ - ending.size() - count;
        const std::vector<std::string> last = model_->lines(first, count);
        // The batch is read backwards because lines are gathered from the end upwards.
        for (std::size_t i = last.size(); i-- > 0;) {
            Drawn drawn = laidOut(first + i, fromModel(last[i]));
            height += drawn.height;
            if (height > room) {
                full = true;
                break;
            }
            ending.push_back(std::move(drawn));
        }
    }
    const std::size_t fitting = ending.size();
    // The gathered lines are reversed into top-down order, and then given their pixel tops
    // starting at the margin.
    endLines_.assign(std::make_move_iterator(ending.rbegin()),
                     std::make_move_iterator(ending.rend()));
    int top = margin;
    for (Drawn& drawn : endLines_) {
        drawn.top = top;
        top += drawn.height;
    }
    endWidth_ = lineWidth();
    // At least one line is counted, so the range ends at the last line even when that line alone
    // is taller than the viewport.
    const auto endTop = static_cast<int>(lines_ - std::max<std::size_t>(fitting, 1));
    // `setRange` and `setValue` can move the bar and trigger `scrollContentsBy`, which must not
    // reset `following_` in that case.
    settingScroll_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, endTop);
    bar->setPageStep(std::max<int>(1, static_cast<int>(fitting)));
    bar->setSingleStep(1);
    if (following_) {
        bar->setValue(endTop);
    }
    // The value is read back because `setRange` may have clamped it.
    top_ = static_cast<std::size_t>(bar->value());
    settingScroll_ = false;
}

void LogView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    if (settingScroll_) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    top_ = static_cast<std::size_t>(bar->value());
    // Scrolling back stops following the end; reaching the maximum again, for example with End,
    // resumes it.
    following_ = bar->value() == bar->maximum();
    viewport()->update();
}

void LogView::showLine(std::size_t line) {
    QScrollBar* bar = verticalScrollBar();
    if (line < top_) {
        bar->setValue(static_cast<int>(line));
    } else if (line >= top_ + static_cast<std::size_t>(bar->pageStep())) {
        bar->setValue(static_cast<int>(line) - bar->pageStep() + 1);
    }
}

void LogView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const auto range = selection();
    const std::vector<Drawn> lines = linesInSight();
    laidOut_ = lines.size();
    for (const Drawn& drawn : lines) {
        QList<QTextLayout::FormatRange> selected;
        // A line inside the range is highlighted from the selection's start column on its first
        // line and up to its end column on its last line. A line the selection runs past is
        // highlighted to one past its length, which covers its end.
        if (range && range->first.line <= drawn.line && drawn.line <= range->second.line) {
            const int from = range->first.line == drawn.line ? range->first.column : 0;
            const int to = range->second.line == drawn.line
                               ? range->second.column
                               : static_cast<int>(drawn.text.size()) + 1;
            QTextLayout::FormatRange part;
            part.start = from;
            part.length = std::max(0, to - from);
            part.format.setBackground(palette().brush(QPalette::Highlight));
            part.format.setForeground(palette().brush(QPalette::HighlightedText));
            selected.append(part);
        }
        drawn.layout->draw(&painter, QPointF(margin, drawn.top), selected);
    }
}

bool LogView::event(QEvent* event) {
    // The base class paints first, and the 2-pixel focus ring is then drawn over the frame, inset
    // by 1 so that the stroke stays inside the widget.
    const bool handled = QAbstractScrollArea::event(event);
    // The frame is painted here, around the viewport; the viewport's own paint comes apart.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    return handled;
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Both the width (line breaks) and the height (lines that fit) change how many end lines fill
    // the view.
    updateScrollBar();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // What was there before the reader came is read by moving through it, not told again.
    startAnnouncing();
    update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Repaints so that the focus ring disappears.
    update();
}

// The keys act through the scroll bar, so they pass through `scrollContentsBy` and update
// `following_` the same way the mouse does.
void LogView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event->key() == Qt::Key_Up) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Down) {
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_PageDown) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_Home) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->key() == Qt::Key_End) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        // Return, Tab and the rest go on to the page and the frame.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

LogView::Drawn LogView::laidOut(std::size_t line, QString text) const {
    // Line breaks depend on the width, so the whole cache is dropped when the width changes.
    if (keptWidth_ != lineWidth()) {
        kept_.clear();
        keptWidth_ = lineWidth();
    }
    // A hit needs both the same line number and the same text, so a last line rewritten in place
    // is laid out again.
    if (const auto found = kept_.find(line); found != kept_.end() && found->second.text == text) {
        return found->second;
    }
    // The returned copy and the cache entry share one QTextLayout through the shared pointer.
    Drawn drawn{line, 0, 0, std::move(text), std::make_shared<QTextLayout>()};
    layOut(*drawn.layout, drawn.text);
    drawn.height = static_cast<int>(drawn.layout->boundingRect().height());
    kept_.insert_or_assign(line, drawn);
    // A few screens' worth, the lines farthest from this one going first.
    constexpr std::size_t most = 256;
    while (kept_.size() > most) {
        const bool dropFirst = line - kept_.begin()->first > std::prev(kept_.end())->first - line;
        kept_.erase(dropFirst ? kept_.begin() : std::prev(kept_.end()));
    }
    return drawn;
}

std::vector<LogView::Drawn> LogView::linesInSight() const {
    // When the view's top is the first of the end lines and the width is unchanged, the lines laid
    // out by `updateScrollBar` are reused.
    if (!endLines_.empty() && endLines_.front().line == top_ && endWidth_ == lineWidth()) {
        return endLines_;
    }
    std::vector<Drawn> lines;
    const int bottom = viewport()->height();
    int y = margin;
    std::size_t line = top_;
    // Lines are read in batches of 32 from the top line until one reaches past the viewport's
    // bottom; an empty batch means the model has run out.
    while (line < lines_ && y < bottom) {
        const std::vector<std::string> batch = model_->lines(line, 32);
        for (auto raw = batch.begin(); raw != batch.end() && y < bottom; ++raw) {
            Drawn drawn = laidOut(line++, fromModel(*raw));
            drawn.top = y;
            y += drawn.height;
            lines.push_back(std::move(drawn));
        }
        if (batch.empty()) {
            break;
        }
    }
    return lines;
}

std::optional<LogView::Place> LogView::placeAtPoint(const QPoint& point) const {
    const std::vector<Drawn> lines = linesInSight();
    if (lines.empty()) {
        return std::nullopt;
    }
    // A point above the lines maps to the first line, and one below them to the last; a point
    // inside a line's band overrides both.
    const Drawn* hit = point.y() < lines.front().top ? &lines.front() : &lines.back();
    for (const Drawn& drawn : lines) {
        if (point.y() >= drawn.top && point.y() < drawn.top + drawn.height) {
            hit = &drawn;
        }
    }
    const QTextLayout& layout = *hit->layout;
    const qreal y = point.y() - hit->top;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The first visual line whose bottom lies below the point is chosen, and the last one
        // catches anything lower.
        if (y < line.y() + line.height() || i + 1 == layout.lineCount()) {
            return Place{hit->line, line.xToCursor(point.x() - margin)};
        }
    }
    return Place{hit->line, 0};
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Anchor and caret at the same place count as no selection, so a plain click clears it.
    anchor_ = placeAtPoint(event->position().toPoint());
    caret_ = anchor_;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !anchor_) {
        return;
    }
    caret_ = placeAtPoint(event->position().toPoint());
    viewport()->update();
    // Where the platform has a primary selection, dragging puts the selected text there as well.
    if (caret_ && QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

std::optional<std::pair<LogView::Place, LogView::Place>> LogView::selection() const {
    if (!anchor_ || !caret_ || *anchor_ == *caret_) {
        return std::nullopt;
    }
    // Places compare by line, then column, so `first` never follows `second`.
    return std::minmax(*anchor_, *caret_);
}

void LogView::select(Place from, Place to) {
    anchor_ = from;
    caret_ = to;
    viewport()->update();
}

void LogView::selectAll() {
    const std::vector<std::string> last = model_->lines(lines_ - 1, 1);
    select({0, 0}, {lines_ - 1, last.empty() ? 0 : static_cast<int>(fromModel(last[0]).size())});
}

void LogView::clearSelection() {
    anchor_.reset();
    caret_.reset();
    viewport()->update();
}

// The last line is cut before the first so that both columns refer to the original line. Example:
// "abcdef" from column 1 to 4 becomes "abcd", then "bcd".
QString LogView::selectedText() const {
    const auto range = selection();
    if (!range) {
        return {};
    }
    const auto [from, to] = *range;
    QString text;
    std::size_t line = from.line;
    for (const std::string& raw : model_->lines(from.line, to.line - from.line + 1)) {
        QString part = fromModel(raw);
        if (line == to.line) {
            part.truncate(to.column);
        }
        if (line == from.line) {
            part.remove(0, from.column);
        }
        if (line != from.line) {
            text += QLatin1Char('\n');
        }
        text += part;
        ++line;
    }
    return text;
}

void LogView::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

QString LogView::wholeText() const {
    return fromModel(model_->text());
}

// Each line counts its length plus one for the line feed, and an offset at a line's end stays on
// that line. Example: with lines "ab" and "cde", offset 2 gives {0, 2} and offset 3 gives {1, 0};
// an offset past the text gives the start of the last line.
LogView::Place LogView::placeAt(int offset) const {
    Place place;
    int start = 0;
    for (const std::string& raw : model_->lines(0, lines_)) {
        const auto length = static_cast<int>(fromModel(raw).size());
        if (offset <= start + length) {
            place.column = std::max(0, offset - start);
            return place;
        }
        start += length + 1;
        ++place.line;
    }
    return {lines_ - 1, 0};
}

int LogView::offsetOf(Place place) const {
    // Example: with lines "ab" and "cde", {1, 2} gives 3 + 2 = 5.
    int offset = 0;
    for (const std::string& raw : model_->lines(0, place.line)) {
        offset += static_cast<int>(fromModel(raw).size()) + 1;
    }
    return offset + place.column;
}
