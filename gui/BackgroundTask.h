#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

/// One piece of work on a thread of its own, so that the window repaints and answers meanwhile.
/// What the work leaves to do with widgets, it returns; that part runs afterwards on the thread
/// of `context`, the GUI thread, unless the context is gone by then. The context outlives the
/// task: its owner keeps the task.
class BackgroundTask {
  public:
    /// Runs on the worker; returns what is to run on the GUI thread afterwards, or nothing.
    using Work = std::function<std::function<void()>()>;

    /// Starts the work at once. A failure of the work is described in the error log, and then
    /// nothing runs on the GUI thread.
    BackgroundTask(QObject* context, Work work);
    /// Waits for the worker: the work may use what its owner handed it until it ends.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    /// Whether the work has ended; what it left for the GUI thread may still be on its way.
    bool ended() const { return ended_; }

  private:
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
