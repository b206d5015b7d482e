#pragma once

#include <QLabel>
#include <QTimer>

class RunProgress;

/// The line beside the progress bar that tells where an installation run stands. It reads the
/// run's progress on a timer of its own, a few times a second, whatever the number of files;
/// it is hidden while there is nothing to tell.
class RunStatusLabel : public QLabel {
    Q_OBJECT

  public:
    explicit RunStatusLabel(QWidget* parent = nullptr);

    /// Shows `progress` from now on; it must outlive the label.
    void watch(RunProgress& progress);

  private:
    void tick();

    RunProgress* progress_ = nullptr;
    QTimer timer_;
};
