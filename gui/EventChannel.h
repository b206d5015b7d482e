#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/RunEvent.h"

class PacedDisplay;

/// The one way by which a run's events reach the window. The run's threads queue them; the GUI
/// thread takes what is queued in one batch a frame, at the screen's pace, whatever the number
/// of files. A run of progress events of one transfer waits in the queue as its latest only.
class EventChannel : public QObject, public RunObserver {
    Q_OBJECT

  public:
    /// Shows a batch (empty at the end of a frame in which nothing happened) and says whether
    /// it changed anything on the screen.
    using Handler = std::function<bool(const std::vector<RunEvent>& batch)>;

    /// `handler` runs on the GUI thread with each batch, in the order the events happened.
    EventChannel(QObject* parent, Handler handler);

    /// Any thread. A section's name read from its file is written to the standard output at
    /// once, as a trace of the reading; every other event is queued.
    void notify(const RunEvent& event) override;
    /// On the GUI thread: hands what is queued to the handler now, so that a change the GUI
    /// thread makes itself comes after everything that happened before it.
    void deliver();

  private:
    /// Hands the queue over; whether there was anything.
    bool takeBatch();

    Handler handler_;
    PacedDisplay* pace_;
    std::mutex mutex_;
    std::vector<RunEvent> queue_;
};
