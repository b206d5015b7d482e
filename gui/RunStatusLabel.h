#pragma once

#include <QLabel>
#include <deque>
#include <string>
#include <vector>

#include "engine/RunEvent.h"
#include "engine/RunProgress.h"
#include "engine/SectionPlan.h"

class QTimer;

/// The line beside the progress bar that tells where an installation run stands, from the
/// run's events as the window takes them, four times a second at most so that it can be read;
/// it is hidden while there is nothing to tell. It is also the run's status for a screen
/// reader: its description says, as it happens, that a section failed and why, and at the end
/// how the run went, one news at a time, each for a second at least, so that a screen reader
/// that reads the description when it hears of the change finds that news.
class RunStatusLabel : public QLabel {
    Q_OBJECT

  public:
    explicit RunStatusLabel(QWidget* parent = nullptr);

    /// What the installation is to do, as the sections page planned it, into the install
    /// directory `instdir`.
    void plan(const PlanTotal& total, std::string instdir);
    /// Takes in what the run's events add up to, and the events of the run as a whole and of
    /// its sections since the last call.
    void takeEvents(const RunTally& tally, const std::vector<RunEvent>& events);

  private:
    /// Tells `news` after what is waiting to be told.
    void announce(const QString& news);
    void announceNext();

    RunProgress progress_;
    std::string instdir_;
    std::deque<QString> news_;
    QTimer* announcing_ = nullptr;
    RunProgress::Clock::time_point shown_;
};
