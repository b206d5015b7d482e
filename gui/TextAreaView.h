#pragma once

#include <QPlainTextEdit>

class TextArea;

/// A read-only text area, 20 rows by 50 columns unless told otherwise, whose lines wrap at word
/// boundaries. Made over a TextArea, it mirrors that text, whichever thread changes it. Its
/// frame shows in the highlight colour while it has the focus, which the style leaves unmarked.
class TextAreaView : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TextAreaView(QWidget* parent = nullptr);
    explicit TextAreaView(TextArea& model, QWidget* parent = nullptr);
    ~TextAreaView() override;
    TextAreaView(const TextAreaView&) = delete;
    TextAreaView& operator=(const TextAreaView&) = delete;

    QSize sizeHint() const override;
    /// The size the area asks for, in lines and in the widths of an "m".
    void setGridSize(int rows, int columns);

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void catchUp();

    TextArea* model_ = nullptr;
    int rows_ = 20;
    int columns_ = 50;
};
