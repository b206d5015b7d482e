#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/RunEvent.h"
#include "engine/RunProgress.h"
#include "engine/StatusFormatter.h"

class PacedDisplay;

/// What the window takes of a run at once: the events since the last batch, and where they
/// leave the bar and the run's figures.
struct RunBatch {
    /// The events of the run as a whole and of its sections, in the order they happened. A
    /// file's own events (checked, transfer started, advanced, done) are only added into `bar`
    /// and `tally`: a run can have hundreds of thousands of them, and the window shows none of
    /// them on its own.
    std::vector<RunEvent> events;
    /// The bar after every event so far, and its last state among this batch's events in which
    /// it was not busy, if any.
    BarState bar;
    std::optional<BarState> lastMoving;
    RunTally tally;
    /// Whether anything happened since the batch before.
    bool changed = false;
};

/// The one way by which a run's events reach the window. The run's threads add them up as they
/// happen; the GUI thread takes what they add up to in one batch a frame, at the screen's pace,
/// whatever the number of files.
class EventChannel : public QObject, public RunObserver {
    Q_OBJECT

  public:
    /// Shows a batch (unchanged at the end of a frame in which nothing happened) and says
    /// whether it changed anything on the screen.
    using Handler = std::function<bool(const RunBatch& batch)>;

    /// `handler` runs on the GUI thread with each batch.
    EventChannel(QObject* parent, Handler handler);

    /// Any thread. A section's name read from its file is written to the standard output at
    /// once, as a trace of the reading; every other event is added to the next batch.
    void notify(const RunEvent& event) override;
    /// On the GUI thread: hands what is waiting to the handler now, so that a change the GUI
    /// thread makes itself comes after everything that happened before it.
    void deliver();

  private:
    /// Hands the batch over; whether anything had happened.
    bool takeBatch();

    Handler handler_;
    PacedDisplay* pace_;
    std::mutex mutex_;
    RunBatch next_;
};
