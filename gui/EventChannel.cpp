/*
 * Gathers a run's events from any thread, under one mutex, into a pending batch that the
 * GUI-thread handler receives when the paced display asks for one or when deliver forces it. Each
 * event moves the bar and the tally, and only events not about one file join the list. Taking a
 * batch empties the list and resets lastMoving and changed, while the bar and the tally carry on
 * from batch to batch.
 */
#include "gui/EventChannel.h"

#include <utility>

#include "gui/PacedDisplay.h"
#include "support/StandardOutput.h"

namespace {

// The events of a single file, which only move the bar and the run's figures.
bool aboutOneFile(const RunEvent& event) {
    return std::holds_alternative<RunEvents::FileChecking>(event) ||
           std::holds_alternative<RunEvents::FileChecked>(event) ||
           std::holds_alternative<RunEvents::TransferStarted>(event) ||
           std::holds_alternative<RunEvents::TransferProgress>(event) ||
           std::holds_alternative<RunEvents::TransferDone>(event);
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
    const RunTally::Clock::time_point now = RunTally::Clock::now();
    {
        const std::scoped_lock lock(mutex_);
        advanceBar(next_.bar, event);
        // Keeps the newest bar state that was not busy, so a busy spell starting in this batch can
        // still show that state first.
        if (!next_.bar.busy) {
            next_.lastMoving = next_.bar;
        }
        next_.tally.add(event, now);
        if (!aboutOneFile(event)) {
            next_.events.push_back(event);
        }
        next_.changed = true;
    }
    // Asked for after the lock is let go, since takeBatch locks the same mutex.
    pace_->request();
}

void EventChannel::deliver() {
    pace_->showNow();
}

bool EventChannel::takeBatch() {
    RunBatch batch;
    {
        const std::scoped_lock lock(mutex_);
        batch.events.swap(next_.events);
        batch.bar = next_.bar;
        batch.lastMoving = std::exchange(next_.lastMoving, std::nullopt);
        batch.tally = next_.tally;
        batch.changed = std::exchange(next_.changed, false);
    }
    return handler_(batch);
}
