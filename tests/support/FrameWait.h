#pragma once

#include <QCoreApplication>
#include <chrono>

#include "gui/InstallerGUI.h"
#include "support/QtWait.h"

/// Lets the event loop run until the current page's background work has ended and what it left
/// for the GUI thread has run; says whether it did in time.
inline bool waitForPageWork(const InstallerGUI& gui,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return waitUntil([&gui] { return !gui.pageWorking(); }, limit);
}

/// Lets the event loop run until every banner has arrived or failed, and has been shown.
inline bool waitForBanners(const InstallerGUI& gui,
                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const bool ended = waitUntil([&gui] { return !gui.bannersLoading(); }, limit);
    QCoreApplication::sendPostedEvents();
    return ended;
}
