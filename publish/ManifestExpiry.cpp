/*
 * Takes the optional expires line out of a manifest's text and reads its time, and writes such a
 * line; utcText turns a Unix time into a readable UTC date for messages.
 */
#include "publish/ManifestExpiry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace {

// Eighteen digits are at most 999,999,999,999,999,999, which is below the int64 maximum of about
// 9.2e18, so from_chars cannot overflow.
constexpr std::size_t maxDigits = 18;  // stays within a signed 64-bit number

}  // namespace

ManifestExpiry ManifestExpiry::split(std::string_view manifest) {
    ManifestExpiry result;
    const std::size_t first = manifest.find('\n');
    if (first == std::string_view::npos) {
        result.records = manifest;
        return result;
    }
    const std::string_view rest = manifest.substr(first + 1);
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    // The keyword must be followed by a space. So "expiresX" or a bare "expires" counts as an
    // ordinary record, and the text is kept whole.
    if (!line.starts_with(keyword) || line.substr(keyword.size(), 1) != " ") {
        result.records = manifest;
        return result;
    }
    const std::string_view number = line.substr(keyword.size() + 1);
    result.malformed =
        number.empty() || number.size() > maxDigits ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t value = 0;
    if (!result.malformed) {
        std::from_chars(number.data(), number.data() + number.size(), value);
        result.expires = value;
    }
    // The line is dropped even when it is malformed: the result is the header with its LF, then
    // everything after the expires line's LF.
    result.records = std::string(manifest.substr(0, first + 1)) +
                     std::string(end == std::string_view::npos ? "" : rest.substr(end + 1));
    return result;
}

std::string ManifestExpiry::line(std::int64_t expires) {
    return std::string(keyword) + " " + std::to_string(expires) + "\n";
}

std::string utcText(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // Flooring to days keeps the time of day positive for times before 1970 too; a time of 0 gives
    // "1970-01-01 00:00 UTC".
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(time - day);
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02ld:%02ld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()));
    return text.data();
}
