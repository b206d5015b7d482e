#pragma once

#include <QDialog>

class QLabel;

/// The help dialog of a section: an information icon, the text in a scrolling area whose size
/// is bounded by the screen, and one OK button. Modal, without an owner window.
class HelpDialog : public QDialog {
    Q_OBJECT

  public:
    HelpDialog(const QString& title, const QString& text);

    QString text() const;

  private:
    QLabel* text_ = nullptr;
};
