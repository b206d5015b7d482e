/*
 * Runs the work on its own thread, then queues its follow-up on the context's thread.
 */
#include "gui/BackgroundTask.h"

#include <QMetaObject>
#include <exception>
#include <utility>

#include "support/ErrorLog.h"

BackgroundTask::BackgroundTask(QObject* context, Work work) {
    thread_ = std::thread([this, context, work = std::move(work)] {
        std::function<void()> then;
        try {
            then = work();
        } catch (const std::exception& failure) {
            logFailure(failure);
        } catch (...) {
            logFailure("Background work", "a failure of an unknown kind ended it");
        }
        // Should the context be deleted before the post is handled, the post goes with it.
        if (then) {
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        }
        // This is set after the post, so ended() is true only once any follow-up is already
        // queued.
        ended_ = true;
    });
}

BackgroundTask::~BackgroundTask() {
    if (thread_.joinable()) {
        thread_.join();
    }
}
