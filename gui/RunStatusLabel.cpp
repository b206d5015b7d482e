/*
 * Keeps a run's progress line up to date and voices its news for screen readers through the
 * accessible description: section failures as they come and the outcome when the run finishes,
 * queued and shown one per one-second timer tick, the timer stopping once the queue is empty.
 */
#include "gui/RunStatusLabel.h"

#include <QTimer>
#include <chrono>
#include <utility>

#include "engine/PlainWords.h"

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
    announcing_ = new QTimer(this);
    announcing_->setInterval(std::chrono::seconds(1));
    connect(announcing_, &QTimer::timeout, this, [this] { announceNext(); });
}

void RunStatusLabel::announce(const QString& news) {
    news_.push_back(news);
    // An idle timer means nothing is waiting: the news is set at once and the timer starts;
    // otherwise it joins the queue.
    if (!announcing_->isActive()) {
        announceNext();
        announcing_->start();
    }
}

void RunStatusLabel::announceNext() {
    if (news_.empty()) {
        announcing_->stop();
        return;
    }
    setAccessibleDescription(news_.front());
    news_.pop_front();
}

void RunStatusLabel::plan(const PlanTotal& total, std::string instdir) {
    progress_.plan(total.write, total.files);
    instdir_ = std::move(instdir);
}

void RunStatusLabel::takeEvents(const RunTally& tally, const std::vector<RunEvent>& events) {
    const RunProgress::Clock::time_point now = RunProgress::Clock::now();
    progress_.take(tally);
    bool last = false;
    for (const RunEvent& event : events) {
        last = last || endsRun(event);
        if (const auto* failed = std::get_if<RunEvents::SectionFailed>(&event)) {
            announce(QString::fromStdString(failed->name +
                                            " failed: " + plainFailure(failed->cause, instdir_)));
        }
    }
    // A finishing event skips the 250 ms throttle, so the final line and the outcome are always
    // shown.
    if (!last && now - shown_ < showInterval) {
        return;
    }
    shown_ = now;
    const QString line = QString::fromStdString(progress_.text(now));
    setText(line);
    setVisible(!line.isEmpty());
    if (last) {
        announce(QString::fromStdString("Install finished: " + progress_.outcome()));
    }
}
