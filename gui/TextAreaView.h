#pragma once

#include <QPlainTextEdit>

class TextArea;

/// A read-only text area of 20 rows by 50 columns whose lines wrap at word boundaries. Made
/// over a TextArea, it mirrors that text, whichever thread changes it.
class TextAreaView : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TextAreaView(QWidget* parent = nullptr);
    explicit TextAreaView(TextArea& model, QWidget* parent = nullptr);
    ~TextAreaView() override;
    TextAreaView(const TextAreaView&) = delete;
    TextAreaView& operator=(const TextAreaView&) = delete;

    QSize sizeHint() const override;

  private:
    void catchUp();

    TextArea* model_ = nullptr;
};
