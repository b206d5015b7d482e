#include "gui/RunStatusLabel.h"

#include <chrono>

#include "app/RunProgress.h"
#include "support/HttpSession.h"

namespace {

// Often enough to look alive, seldom enough to be read.
constexpr std::chrono::milliseconds tickInterval{250};

}  // namespace

RunStatusLabel::RunStatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("runstatus"));
    hide();
    timer_.setInterval(tickInterval);
    connect(&timer_, &QTimer::timeout, this, &RunStatusLabel::tick);
}

void RunStatusLabel::watch(RunProgress& progress) {
    progress_ = &progress;
    tick();
    timer_.start();
}

void RunStatusLabel::tick() {
    const QString line = QString::fromStdString(
        progress_->text(HttpSession::current().bytesReceived(), RunProgress::Clock::now()));
    setText(line);
    setVisible(!line.isEmpty());
}
