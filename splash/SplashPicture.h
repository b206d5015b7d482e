#pragma once

#include <optional>
#include <span>

/// The splash banner: a complete BMP file (700 x 140, 32 bits per pixel, uncompressed) compiled
/// into the program file.
std::span<const unsigned char> splashPictureFile();

/// The pixels of an uncompressed 32 bits per pixel BMP file.
struct SplashBitmap {
    int width = 0;
    int height = 0;
    /// The rows as stored: width * 4 bytes each (blue, green, red, unused).
    std::span<const unsigned char> pixels;
    bool bottomUp = true;

    /// Row `y`, counted from the top.
    std::span<const unsigned char> row(int y) const {
        const int stored = bottomUp ? height - 1 - y : y;
        return pixels.subspan(static_cast<std::size_t>(stored) * width * 4,
                              static_cast<std::size_t>(width) * 4);
    }
};

/// Reads the BMP headers; none when the file is not an uncompressed 32 bits per pixel bitmap
/// whose pixels lie within `file`.
std::optional<SplashBitmap> readSplashBitmap(std::span<const unsigned char> file);
