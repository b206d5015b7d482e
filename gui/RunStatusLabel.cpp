#include "gui/RunStatusLabel.h"

#include <chrono>

namespace {

// Often enough to look alive, seldom enough to be read.
constexpr std::chrono::milliseconds showInterval{250};

bool endsRun(const RunEvent& event) {
    return std::holds_alternative<RunEvents::RunFinished>(event);
}

}  // namespace

RunStatusLabel::RunStatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("runstatus"));
    hide();
}

void RunStatusLabel::plan(const PlanTotal& total) {
    progress_.plan(total.write, total.files);
}

void RunStatusLabel::takeEvents(const std::vector<RunEvent>& batch) {
    const RunProgress::Clock::time_point now = RunProgress::Clock::now();
    bool last = false;
    for (const RunEvent& event : batch) {
        progress_.add(event, now);
        last = last || endsRun(event);
    }
    if (!last && now - shown_ < showInterval) {
        return;
    }
    shown_ = now;
    const QString line = QString::fromStdString(progress_.text(now));
    setText(line);
    setVisible(!line.isEmpty());
}
