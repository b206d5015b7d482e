#pragma once

#include <QPlainTextEdit>

class TextArea;

/// A read-only text area, 20 rows by 50 columns unless told otherwise, whose lines wrap at word
/// boundaries. Given a TextArea, it mirrors that text, whichever thread changes it, taking the
/// changes in one batch each time it is told to catch up. Its frame shows in the highlight colour
/// while it has the focus, which the style leaves unmarked.
class TextAreaView : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TextAreaView(QWidget* parent = nullptr);
    explicit TextAreaView(TextArea& model, QWidget* parent = nullptr);
    TextAreaView(const TextAreaView&) = delete;
    TextAreaView& operator=(const TextAreaView&) = delete;

    QSize sizeHint() const override;
    /// Mirrors `model` from now on, starting from its whole text. It must outlive the view.
    void setModel(TextArea& model);
    /// Takes what changed in the model; says whether anything did.
    bool catchUp();
    /// The size the area asks for, in lines and in the widths of an "m".
    void setGridSize(int rows, int columns);

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    TextArea* model_ = nullptr;
    int rows_ = 20;
    int columns_ = 50;
};
