/*
 * Checks a BMP file's headers and returns its pixel area as a view into the same bytes, with
 * nothing copied.
 */
#include "splash/SplashPicture.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Reads a little-endian field of width bytes; callers read only offsets inside the 54 header bytes
// whose presence is checked first.
std::uint32_t number(std::span<const unsigned char> bytes, std::size_t offset, int width = 4) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= std::uint32_t{bytes[offset + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<SplashBitmap> readSplashBitmap(std::span<const unsigned char> file) {
    constexpr std::size_t HEADERS = 14 + 40;
    // Offset 14 holds the info header size, 28 the bits per pixel, and 30 the compression, which
    // must be 0.
    if (file.size() < HEADERS || file[0] != 'B' || file[1] != 'M' || number(file, 14) < 40 ||
        number(file, 28, 2) != 32 || number(file, 30) != 0) {
        return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(number(file, 18));
    const auto height = static_cast<std::int32_t>(number(file, 22));
    const std::uint32_t offset = number(file, 10);
    // Both sizes stay small enough that the products below cannot overflow.
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) {
        return std::nullopt;
    }
    // A negative height marks top-down rows; the size comes from its magnitude, so 700 x 140 needs
    // 392000 bytes.
    const auto rows = static_cast<std::size_t>(std::abs(height));
    const std::size_t size = rows * static_cast<std::size_t>(width) * 4;
    if (offset > file.size() || file.size() - offset < size) {
        return std::nullopt;
    }
    return SplashBitmap{.width = width,
                        .height = static_cast<int>(rows),
                        .pixels = file.subspan(offset, size),
                        .bottomUp = height > 0};
}
