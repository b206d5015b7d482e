/*
 * Parses the start-up record: a header checked for magic, version and a non-zero entry count, then
 * entries of type, length and data. Three entry types set splash settings, and the rest are
 * skipped.
 */
#include "splash/SplashRecord.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t MAGIC = 0x00425043;  // "CPB\0"
constexpr std::uint32_t VERSION = 2;
constexpr std::size_t COUNT_OFFSET = 24;
constexpr std::size_t ENTRIES_OFFSET = 28;

constexpr std::uint32_t SPLASH_SWITCH = 27;
constexpr std::uint32_t MINIMUM_TIME = 28;
constexpr std::uint32_t TITLE_PREFIX = 29;

// Little-endian whatever the host; bytes past the end count as zero.
std::uint32_t number(std::span<const std::byte> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        value |= std::to_integer<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

}  // namespace

SplashRecordResult readSplashRecord(std::optional<std::span<const std::byte>> record) {
    if (!record) {
        return {.settings = std::nullopt, .failure = "Invalid component: no CPB"};
    }
    const std::span<const std::byte> bytes = *record;
    // The header up to the entry count must be present, and a count of zero is rejected like a bad
    // magic.
    if (bytes.size() < ENTRIES_OFFSET || number(bytes, 0) != MAGIC || number(bytes, 4) != VERSION ||
        number(bytes, COUNT_OFFSET) == 0) {
        return {.settings = std::nullopt, .failure = "Invalid CPB"};
    }

    SplashSettings settings;
    std::size_t offset = ENTRIES_OFFSET;
    const std::uint32_t count = number(bytes, COUNT_OFFSET);
    // An entry that would run past the section ends the walk: nothing beyond it can be trusted.
    for (std::uint32_t i = 0; i < count && bytes.size() - offset >= 8; ++i) {
        const std::uint32_t type = number(bytes, offset);
        const std::uint32_t length = number(bytes, offset + 4);
        if (length > bytes.size() - offset - 8) {
            break;
        }
        const auto data = bytes.subspan(offset + 8, length);
        switch (type) {
            case SPLASH_SWITCH:
                // Short entry data reads as zero-padded, so a 1-byte entry holding 1 still
                // switches the splash on.
                settings.show = number(data, 0) != 0;
                break;
            case MINIMUM_TIME:
                settings.minimumSeconds = number(data, 0);
                break;
            case TITLE_PREFIX: {
                // The prefix ends at the first zero byte, or at the entry's end when there is
                // none.
                const auto end = std::find(data.begin(), data.end(), std::byte{0});
                settings.titlePrefix.emplace(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::size_t>(end - data.begin()));
                break;
            }
            default:
                break;  // the start-up loader's own entries
        }
        // An entry at offset 28 with length 4 moves the offset to 40; a repeated type overwrites
        // the earlier value.
        offset += 8 + std::size_t{length};
    }
    return {.settings = settings, .failure = {}};
}
