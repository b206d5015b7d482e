/*
 * Checks that installTimeStamp writes an instant as the fields of a clock at UTC minus eight
 * hours. That clock keeps daylight time from 02:00 on the first Sunday of April to 02:00 on the
 * last Sunday of October. The stamp reads year_month_day_hour_minute_second_millisecond, with
 * milliseconds carrying no leading zeros. The first test walks UTC instants across the switches,
 * month, year and leap-day borders, and dates before 1970 and 1900. The second test sets TZ to
 * several zones, expects the same stamps, then puts TZ back.
 */
#include "engine/InstallTimeStamp.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// An instant given in UTC: the calendar of the standard library is the reference here.
system_clock::time_point utc(year_month_day date, hours h, minutes m = 0min, seconds s = 0s,
                             milliseconds ms = 0ms) {
    // sys_days counts whole days from the epoch in UTC, so the sum is a UTC instant that no local
    // zone can shift; 2007-04-02 plus 0h 3min 9s 42ms is 00:03:09.042 UTC.
    return sys_days{date} + h + m + s + ms;
}

// One table row: name goes into the failure message, moment is the UTC input and stamp is the
// exact string expected back.
struct Case {
    const char* name;
    system_clock::time_point moment;
    const char* stamp;
};

TEST(InstallTimeStamp, FieldsOnTheClockOfUtcMinusEightWithDaylightSaving) {
    const std::vector<Case> cases = {
        {"17:03:09.042 on a first Sunday of April", utc(2007y / April / 2, 0h, 3min, 9s, 42ms),
         "2007_04_01_17_03_09_42"},
        {"5 ms without leading zeros", utc(2007y / April / 2, 0h, 3min, 9s, 5ms),
         "2007_04_01_17_03_09_5"},
        {"0 ms", utc(2007y / April / 2, 0h, 3min, 9s), "2007_04_01_17_03_09_0"},
        {"999 ms", utc(2007y / April / 2, 0h, 3min, 9s, 999ms), "2007_04_01_17_03_09_999"},

        {"standard time in January", utc(2021y / January / 15, 12h), "2021_01_15_04_00_00_0"},
        {"daylight time in July", utc(2021y / July / 15, 12h), "2021_07_15_05_00_00_0"},
        // Daylight time elsewhere starts in March and ends in November; not here.
        {"standard time in March", utc(2007y / March / 20, 12h), "2007_03_20_04_00_00_0"},
        {"standard time in November", utc(2007y / November / 1, 12h), "2007_11_01_04_00_00_0"},

        // April 1 is a Sunday: the switch is at 02:00 local that day.
        {"just before the April switch", utc(2007y / April / 1, 9h, 59min, 59s, 999ms),
         "2007_04_01_01_59_59_999"},
        {"at the April switch", utc(2007y / April / 1, 10h), "2007_04_01_03_00_00_0"},
        // April 1 is a Thursday: the first Sunday is April 4.
        {"after April 1 but before the first Sunday", utc(2021y / April / 2, 12h),
         "2021_04_02_04_00_00_0"},
        {"just before the April switch, Sunday April 4",
         utc(2021y / April / 4, 9h, 59min, 59s, 999ms), "2021_04_04_01_59_59_999"},
        {"at the April switch, Sunday April 4", utc(2021y / April / 4, 10h),
         "2021_04_04_03_00_00_0"},

        // The hour from 01:00 to 02:00 is passed twice on the last Sunday of October.
        {"just before the October switch", utc(2007y / October / 28, 8h, 59min, 59s, 999ms),
         "2007_10_28_01_59_59_999"},
        {"at the October switch", utc(2007y / October / 28, 9h), "2007_10_28_01_00_00_0"},
        {"October 31 as the last Sunday, before", utc(2021y / October / 31, 8h, 59min),
         "2021_10_31_01_59_00_0"},
        {"October 31 as the last Sunday, after", utc(2021y / October / 31, 9h),
         "2021_10_31_01_00_00_0"},

        {"back into the previous year", utc(2010y / January / 1, 5h), "2009_12_31_21_00_00_0"},
        {"back into the previous month in daylight time", utc(2021y / August / 1, 3h, 30min),
         "2021_07_31_20_30_00_0"},
        {"back onto a leap day", utc(2020y / March / 1, 7h), "2020_02_29_23_00_00_0"},

        {"the epoch", utc(1970y / January / 1, 0h), "1969_12_31_16_00_00_0"},
        {"the last millisecond before local 1970", utc(1970y / January / 1, 7h, 59min, 59s, 999ms),
         "1969_12_31_23_59_59_999"},
        {"a nanosecond before the epoch", sys_days{1970y / January / 1} - 1ns,
         "1969_12_31_15_59_59_999"},
        {"daylight time before 1970", utc(1960y / July / 4, 12h, 0min, 0s, 250ms),
         "1960_07_04_05_00_00_250"},
        {"a year before 1900", utc(1899y / December / 31, 8h), "1899_12_31_00_00_00_0"},
    };
    // Every row is checked even after a mismatch. A nanosecond before the epoch must read
    // 15:59:59.999, so the part below a second is taken downwards, not toward zero.
    for (const Case& c : cases) {
        EXPECT_EQ(installTimeStamp(c.moment), c.stamp) << c.name;
    }
}

TEST(InstallTimeStamp, TheComputersZoneChangesNothing) {
    // Whether TZ was set at all is kept apart from its value, so the end can unset it again rather
    // than leave it empty.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const QByteArray saved = qgetenv("TZ");
    const auto moment = utc(2007y / April / 2, 0h, 3min, 9s, 42ms);
    // The names of the zone database, and the POSIX form that the Windows C library reads.
    for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles", "UTC", "JST-9", "PST8PDT"}) {
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ; without it the zone read earlier could stay in
        // force and the new one would go untried.
        tzset();
        EXPECT_EQ(installTimeStamp(moment), "2007_04_01_17_03_09_42") << zone;
        EXPECT_EQ(installTimeStamp(utc(2007y / March / 20, 12h)), "2007_03_20_04_00_00_0") << zone;
    }
    // Putting TZ back and calling tzset again keeps the changed zone from reaching later tests in
    // this process.
    if (wasSet) {
        qputenv("TZ", saved);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

}  // namespace
