#pragma once

#include <chrono>

#include "support/HttpSession.h"

/// Short limits, so that the tests of dead, hanging and stalled servers end quickly.
inline HttpSession::Limits testHttpLimits() {
    using std::chrono_literals::operator""s;
    using std::chrono_literals::operator""ms;
    return {.connectTimeout = 5s,
            .lowSpeedTime = 2s,
            .responseTimeout = 2000ms,
            .retryPause = 10ms,
            .smallFileDeadline = 4s};
}
