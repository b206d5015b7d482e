/*
 * Shows a TextArea's text in a read-only, word-wrapping QPlainTextEdit. setModel points the view
 * at a model and pulls its text in, and each later catchUp replaces the document from the first
 * changed line to its end with the text the model hands over. The scroll stays at the bottom only
 * if it was already there. While the view has the focus, a highlight frame is painted over the
 * widget.
 */
#include "gui/TextAreaView.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "engine/TextArea.h"

TextAreaView::TextAreaView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    // The text only ever grows; an undo history would keep every change of a long log.
    setUndoRedoEnabled(false);
}

TextAreaView::TextAreaView(TextArea& model, QWidget* parent) : TextAreaView(parent) {
    setModel(model);
}

void TextAreaView::setModel(TextArea& model) {
    model_ = &model;
    // Marks the whole model as changed, so that the catchUp below rebuilds the document from the
    // model's full text.
    model.changeAll();
    catchUp();
}

QSize TextAreaView::sizeHint() const {
    const QFontMetrics metrics(font());
    const int margin = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    return {columns_ * metrics.horizontalAdvance(QLatin1Char('m')) + margin,
            rows_ * metrics.lineSpacing() + margin};
}

void TextAreaView::setGridSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    updateGeometry();
}

bool TextAreaView::catchUp() {
    if (model_ == nullptr) {
        return false;
    }
    auto change = model_->takeChange();
    if (!change) {
        return false;
    }
    QScrollBar* scroll = verticalScrollBar();
    // Read before the edit, because the edit can move the maximum.
    const bool atEnd = scroll->value() == scroll->maximum();

    QTextDocument* text = document();
    const QTextBlock first = text->findBlockByNumber(static_cast<int>(change->firstLine));
    QTextCursor cursor(text);
    // A first line past the last block means appending: the cursor goes just before the document's
    // final paragraph separator.
    cursor.setPosition(first.isValid() ? first.position() : text->characterCount() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(change->tail));

    // A reader who scrolled back keeps his place; otherwise the newest line stays in view.
    if (atEnd) {
        scroll->setValue(scroll->maximum());
    }
    return true;
}

bool TextAreaView::event(QEvent* event) {
    const bool handled = QPlainTextEdit::event(event);
    // The frame is painted here, around the viewport; the viewport's own paint comes apart.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Inset by one pixel so that the 2-pixel pen stays inside the widget.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    return handled;
}

void TextAreaView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    update();
}

void TextAreaView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    update();
}
