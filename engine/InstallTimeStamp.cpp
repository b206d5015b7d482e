#include "engine/InstallTimeStamp.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t msPerMinute = std::int64_t{60} * 1000;
constexpr std::int64_t msPerHour = 60 * msPerMinute;
constexpr std::int64_t msPerDay = 24 * msPerHour;
constexpr std::int64_t standardOffset = -8 * msPerHour;
constexpr std::int64_t daylightSaving = msPerHour;

struct Date {
    std::int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};

// Floor division, so that instants before 1970 land on the right day.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar, by eras of 400
// years (146097 days) whose years start on 1 March, so that the leap day comes last.
constexpr std::int64_t daysFromCivil(Date date) {
    const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t monthFromMarch = (date.month + 9) % 12;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil.
constexpr Date civilFromDays(std::int64_t days) {
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = floorDiv(shifted, 146097);
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month =
        static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 for Sunday; 1970-01-01 was a Thursday.
constexpr std::int64_t weekday(std::int64_t days) {
    return days + 4 - floorDiv(days + 4, 7) * 7;
}

static_assert(daysFromCivil({1970, 1, 1}) == 0);
static_assert(daysFromCivil({2000, 3, 1}) == 11017);
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).day == 31);
static_assert(weekday(daysFromCivil({2007, 4, 1})) == 0);

// Whether daylight saving time holds at `utc` (milliseconds since 1970 UTC) in `year`. The
// switches are at 02:00 on the local clock that is in force just before them: 10:00 UTC in
// April, 09:00 UTC in October.
bool daylightAt(std::int64_t utc, std::int64_t year) {
    const std::int64_t april1 = daysFromCivil({year, 4, 1});
    const std::int64_t firstSunday = april1 + (7 - weekday(april1)) % 7;
    const std::int64_t october31 = daysFromCivil({year, 10, 31});
    const std::int64_t lastSunday = october31 - weekday(october31);
    const std::int64_t start = firstSunday * msPerDay + 2 * msPerHour - standardOffset;
    const std::int64_t end =
        lastSunday * msPerDay + 2 * msPerHour - standardOffset - daylightSaving;
    return utc >= start && utc < end;
}

}  // namespace

std::string installTimeStamp(std::chrono::system_clock::time_point moment) {
    const std::int64_t utc =
        std::chrono::floor<std::chrono::milliseconds>(moment).time_since_epoch().count();
    // Both switches lie far from a new year, so the standard-time year decides which apply.
    const std::int64_t standard = utc + standardOffset;
    const std::int64_t standardYear = civilFromDays(floorDiv(standard, msPerDay)).year;
    const std::int64_t local = standard + (daylightAt(utc, standardYear) ? daylightSaving : 0);

    const std::int64_t days = floorDiv(local, msPerDay);
    const std::int64_t ofDay = local - days * msPerDay;
    const Date date = civilFromDays(days);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%lld_%02d_%02d_%02d_%02d_%02d_%d",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<int>(ofDay / msPerHour), static_cast<int>(ofDay / msPerMinute % 60),
                  static_cast<int>(ofDay / 1000 % 60), static_cast<int>(ofDay % 1000));
    return text.data();
}
