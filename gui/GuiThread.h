#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

/// Runs `work` on the thread of `context`, the GUI thread: at once when called there, otherwise
/// posted behind the earlier posts, so that the changes of one thread keep their order. Work
/// posted for a context that is gone by then is dropped.
template <class Work>
void onGuiThread(QObject* context, Work&& work) {
    if (QThread::currentThread() == context->thread()) {
        std::forward<Work>(work)();
    } else {
        QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
    }
}
