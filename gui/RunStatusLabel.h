#pragma once

#include <QLabel>
#include <vector>

#include "engine/RunEvent.h"
#include "engine/RunProgress.h"
#include "engine/SectionPlan.h"

/// The line beside the progress bar that tells where an installation run stands, from the
/// run's events as the window takes them, four times a second at most so that it can be read;
/// it is hidden while there is nothing to tell.
class RunStatusLabel : public QLabel {
    Q_OBJECT

  public:
    explicit RunStatusLabel(QWidget* parent = nullptr);

    /// What the installation is to do, as the sections page planned it.
    void plan(const PlanTotal& total);
    /// Takes in a batch of the run's events.
    void takeEvents(const std::vector<RunEvent>& batch);

  private:
    RunProgress progress_;
    RunProgress::Clock::time_point shown_;
};
