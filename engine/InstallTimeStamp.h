#pragma once

#include <chrono>
#include <string>

/// The time stamp in the name of an install-notes file for `moment`: "YYYY_MM_DD_HH_mm_SS_ms" on
/// the wall clock of UTC-8 with daylight saving time (one hour more from the first Sunday of April,
/// 02:00, to the last Sunday of October, 02:00, local time), whatever the computer's own zone.
/// The milliseconds have no leading zeros; the year has as many digits as it needs.
std::string installTimeStamp(std::chrono::system_clock::time_point moment);
