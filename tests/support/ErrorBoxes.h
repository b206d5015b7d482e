#pragma once

#include <QProcess>
#include <chrono>

/// Waits for `process` to end, for at most `limit`; says whether it ended. On Windows, where a
/// failed start is also shown in an error box (there is always a desktop), every box that the
/// process shows meanwhile is answered with OK.
bool waitAnsweringErrorBoxes(QProcess& process, std::chrono::milliseconds limit);
