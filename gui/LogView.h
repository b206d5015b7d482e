#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/TextArea.h"

class QTextLayout;
class QTimer;

/// A read-only view of a long, growing text area (the status console), 20 rows by 50 columns
/// unless told otherwise, whose lines wrap at word boundaries. The text stays in the TextArea;
/// the view lays out only the lines in sight, so its work and memory do not grow with the
/// text. It takes the changes at the screen's pace and keeps the newest line in view unless
/// the reader scrolled back. The mouse selects, the keys scroll (arrows, Page Up/Down, Home,
/// End), Ctrl+A selects all and Ctrl+C copies; a screen reader reads it as a read-only text,
/// and while the view has the focus it is told of the new lines, at most once a second.
/// Whoever changes the text tells the view to `catchUp`, as often as it likes the screen to
/// follow.
class LogView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    /// A view of an empty text until `setModel` gives it one.
    explicit LogView(QWidget* parent = nullptr);
    explicit LogView(TextArea& model, QWidget* parent = nullptr);
    ~LogView() override;
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    QSize sizeHint() const override;
    /// The size the view asks for, in lines and in the widths of an "m".
    void setGridSize(int rows, int columns);

    const TextArea& model() const { return *model_; }
    /// Shows `model` from now on, starting from its whole text. It must outlive the view.
    void setModel(TextArea& model);
    /// Takes what changed in the model; says whether anything did.
    bool catchUp();
    /// The lines the view knows of, which it scrolls over.
    std::size_t lineCount() const { return lines_; }
    /// The first line drawn at the top.
    std::size_t topLine() const { return top_; }
    /// How many lines the last paint laid out.
    std::size_t linesLaidOut() const { return laidOut_; }

    /// A place in the text: a line and a character (UTF-16) within it.
    struct Place {
        std::size_t line = 0;
        int column = 0;
        // clang-tidy 14 takes the comparison's own 0 for a null pointer.
        auto operator<=>(const Place&) const = default;  // NOLINT(modernize-use-nullptr)
    };
    /// The selected text, lines joined by line feeds; empty when nothing is selected.
    QString selectedText() const;
    void selectAll();
    /// Selects from `from` to `to`, in either order.
    void select(Place from, Place to);
    void clearSelection();
    std::optional<std::pair<Place, Place>> selection() const;

    /// The whole text, and the place of a character offset in it, as a screen reader counts.
    QString wholeText() const;
    Place placeAt(int offset) const;
    int offsetOf(Place place) const;
    /// Scrolls so that `line` is in view.
    void showLine(std::size_t line);

  signals:
    /// A screen reader has been told of the new lines `text`, which start at `position` (in
    /// UTF-16 units) in the whole text.
    void announced(int position, const QString& text);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    /// The scroll bar's range and place after a change of the text or the size.
    void updateScrollBar();
    /// Tells a screen reader of the whole lines added since it was last told, when the view has
    /// the focus and a second has passed since; otherwise once it has.
    void announceNewLines();
    /// From now on, only lines that come after the present ones are news.
    void startAnnouncing();
    /// Lays out one line at the viewport's width.
    void layOut(QTextLayout& layout, const QString& text) const;
    int lineWidth() const;
    std::optional<Place> placeAtPoint(const QPoint& point) const;
    void copy() const;

    // A line in sight, laid out, and where it stands in the viewport.
    struct Drawn {
        std::size_t line;
        int top;
        int height;
        QString text;
        std::shared_ptr<QTextLayout> layout;
    };
    /// The lines from the top line down to the bottom of the viewport, laid out.
    std::vector<Drawn> linesInSight() const;
    /// Line `line`, of text `text`, laid out at the viewport's width: kept from an earlier
    /// frame when neither changed, so that a frame lays out only the lines that are new.
    Drawn laidOut(std::size_t line, QString text) const;

    // Lines laid out recently, by number, at the width of `keptWidth_`.
    mutable std::map<std::size_t, Drawn> kept_;
    mutable int keptWidth_ = 0;
    // The last lines, which fill the viewport when it shows the end, laid out at this width.
    std::vector<Drawn> endLines_;
    int endWidth_ = 0;

    // The text shown until a model is given.
    TextArea none_;
    TextArea* model_;
    std::size_t lines_ = 1;
    std::size_t top_ = 0;
    // The newest line stays in view while the reader has not scrolled away from the end.
    bool following_ = true;
    bool settingScroll_ = false;
    std::size_t laidOut_ = 0;
    std::optional<Place> anchor_;
    std::optional<Place> caret_;
    int rows_ = 20;
    int columns_ = 50;
    // The lines a screen reader was told of, where they end in the text (in UTF-16 units),
    // when it was last told, and the call that tells it of the ones that came too soon.
    std::size_t announcedLines_ = 0;
    int announcedEnd_ = 0;
    std::chrono::steady_clock::time_point announced_;
    // No screen reader was active when lines came.
    bool readerAway_ = false;
    QTimer* announceLater_ = nullptr;
};
