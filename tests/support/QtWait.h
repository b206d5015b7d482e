#pragma once

#include <QTest>
#include <chrono>

/// Lets the event loop run until `done()` holds or the time is up; says which of the two.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}
