#pragma once

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <functional>

/// How a modal dialog went.
struct ModalRun {
    bool opened = false;
    bool closedByAnswer = false;
};

/// Runs `press` and answers the modal dialog of kind Dialog that it opens. The dialog exists
/// only once the press has opened it, so a repeating timer looks for it; a watchdog closes
/// whatever is still open, so that a wrong answer fails the test instead of hanging it.
template <class Dialog>
ModalRun answerModal(const std::function<void()>& press,
                     const std::function<void(Dialog&)>& answer) {
    ModalRun run;
    bool watchdogFired = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        poll.stop();
        run.opened = true;
        answer(*dialog);
        run.closedByAnswer = !watchdogFired && !dialog->isVisible();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(std::chrono::seconds(10));
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        watchdogFired = true;
        for (int left = 5; left > 0 && QApplication::activeModalWidget() != nullptr; --left) {
            QApplication::activeModalWidget()->close();
        }
    });
    poll.start();
    watchdog.start();
    press();
    return run;
}
