#include "gui/EventChannel.h"

#include <utility>

#include "gui/PacedDisplay.h"
#include "support/StandardOutput.h"

namespace {

// A progress event that only brings the one before it up to date.
bool replaces(const RunEvent& next, const RunEvent& last) {
    const auto* progress = std::get_if<RunEvents::TransferProgress>(&next);
    const auto* before = std::get_if<RunEvents::TransferProgress>(&last);
    return progress != nullptr && before != nullptr && progress->kind == before->kind &&
           progress->file == before->file;
}

}  // namespace

EventChannel::EventChannel(QObject* parent, Handler handler)
    : QObject(parent),
      handler_(std::move(handler)),
      pace_(new PacedDisplay(this, [this] { return takeBatch(); })) {}

void EventChannel::notify(const RunEvent& event) {
    if (const auto* read = std::get_if<RunEvents::SectionRead>(&event)) {
        printLine(read->name);
        return;
    }
    {
        const std::scoped_lock lock(mutex_);
        if (!queue_.empty() && replaces(event, queue_.back())) {
            queue_.back() = event;
        } else {
            queue_.push_back(event);
        }
    }
    pace_->request();
}

void EventChannel::deliver() {
    pace_->showNow();
}

bool EventChannel::takeBatch() {
    std::vector<RunEvent> batch;
    {
        const std::scoped_lock lock(mutex_);
        batch.swap(queue_);
    }
    return handler_(batch);
}
