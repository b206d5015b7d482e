// Draws the splash banner (700 x 140, 32 bits per pixel) at build time and writes it as a BMP
// file and as a C++ array of the same bytes, which is compiled into the program file.
// Usage: MakeSplashPicture OUT.bmp OUT.cpp

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// Rows are 700 * 4 = 2800 bytes, a multiple of four, so the BMP needs no row padding.
constexpr int WIDTH = 700;
constexpr int HEIGHT = 140;

struct Colour {
    int r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    // t = 0 gives a and t = 1 gives b; in between the value is rounded, so 16 to 24 at t = 0.25
    // gives 18.
    auto channel = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// A 5 x 7 font with only the letters the banner needs; each row's low five bits, left to right.
std::array<std::uint8_t, 7> glyph(char letter) {
    switch (letter) {
        case 'A':
            return {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
        case 'D':
            return {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E};
        case 'E':
            return {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F};
        case 'H':
            return {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
        case 'L':
            return {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F};
        case 'M':
            return {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11};
        case 'O':
            return {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
        case 'P':
            return {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10};
        case 'R':
            return {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11};
        case 'S':
            return {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E};
        case 'T':
            return {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04};
        case 'U':
            return {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E};
        case 'V':
            return {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04};
        // Any other character, the space included, gets no dots and draws as a gap.
        default:
            return {};
    }
}

// Whether (x, y) falls on a stroke of `text` drawn at (left, top), `scale` pixels per dot.
bool onText(std::string_view text, int left, int top, int scale, int x, int y) {
    // Each letter takes five dot columns plus one blank column, so at scale 7 the letters sit 42
    // pixels apart.
    const int advance = 6 * scale;
    // Rows outside the glyph are rejected here, so the row computed below is always in 0..6 and
    // indexes the glyph safely.
    if (x < left || y < top || y >= top + 7 * scale) {
        return false;
    }
    // At scale 7 and left 40, x = 100 gives index 60 / 42 = 1 and column 18 / 7 = 2.
    const int index = (x - left) / advance;
    const int column = (x - left) % advance / scale;
    if (index >= static_cast<int>(text.size()) || column >= 5) {
        return false;
    }
    const int row = (y - top) / scale;
    return (glyph(text[static_cast<std::size_t>(index)])[static_cast<std::size_t>(row)] >>
            (4 - column)) &
           1;
}

// Layers are painted in order, each later one overriding the earlier: gradient, bands, rule,
// shadow, title, subtitle.
Colour pixel(int x, int y) {
    const Colour top{16, 24, 48};
    const Colour bottom{12, 74, 90};
    Colour colour = mix(top, bottom, static_cast<double>(y) / (HEIGHT - 1));
    // Light diagonal bands towards the right edge.
    const int band = (x + y) % 48;
    if (x > 430 && band < 10) {
        // The blend grows from just over 0.08 near x = 430 to about 0.33 at x = 699, brightening
        // towards the edge.
        colour = mix(colour, {120, 200, 210}, 0.08 + 0.25 * (x - 430) / 270.0);
    }
    if (y >= 80 && y < 83 && x >= 40 && x < 400) {
        colour = {232, 170, 60};
    }
    // Testing the point shifted by (+2, -2) puts the shadow 2 pixels left and 2 down of the title,
    // which is painted next and covers the overlap.
    if (onText("VESTRAHOLD", 40, 24, 7, x + 2, y - 2)) {
        colour = mix(colour, {0, 0, 0}, 0.6);  // shadow
    }
    // At scale 7 the 10 letters lie within x 40 to 459 and y 24 to 72.
    if (onText("VESTRAHOLD", 40, 24, 7, x, y)) {
        colour = {240, 244, 250};
    }
    if (onText("DEMO UPDATER", 42, 96, 3, x, y)) {
        colour = {232, 170, 60};
    }
    return colour;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The 14-byte file header and the 40-byte info header come first, then 700 * 140 * 4 = 392000
// pixel bytes, 392054 in all.
std::vector<std::uint8_t> bitmapFile() {
    constexpr std::uint32_t headers = 14 + 40;
    constexpr std::uint32_t pixels = WIDTH * HEIGHT * 4;
    std::vector<std::uint8_t> out;
    out.reserve(headers + pixels);
    out.push_back('B');
    out.push_back('M');
    put32(out, headers + pixels);
    put32(out, 0);
    put32(out, headers);
    put32(out, 40);  // BITMAPINFOHEADER
    put32(out, WIDTH);
    put32(out, HEIGHT);  // positive: bottom-up rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB, uncompressed
    put32(out, pixels);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // A positive height means the first stored row is the bottom one, so y runs down from 139.
    for (int y = HEIGHT - 1; y >= 0; --y) {
        for (int x = 0; x < WIDTH; ++x) {
            const Colour c = pixel(x, y);
            // Each pixel is stored as blue, green, red, then a fourth byte set to 255.
            out.push_back(static_cast<std::uint8_t>(c.b));
            out.push_back(static_cast<std::uint8_t>(c.g));
            out.push_back(static_cast<std::uint8_t>(c.r));
            out.push_back(0xFF);
        }
    }
    return out;
}

}  // namespace

// Exits with 2 on wrong arguments, with 1 when either output failed to write, and with 0
// otherwise.
int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: MakeSplashPicture OUT.bmp OUT.cpp\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> bytes = bitmapFile();
    std::ofstream bmp(argv[1], std::ios::binary);
    bmp.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));

    std::ofstream source(argv[2]);
    source << "// Written by MakeSplashPicture at build time.\n"
              "#include \"splash/SplashPicture.h\"\n\n"
              "namespace {\nconst unsigned char bytes[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A line break before every 24th value keeps the generated array readable; C++ allows the
        // trailing comma in initialisers.
        source << (i % 24 == 0 ? "\n" : "") << static_cast<int>(bytes[i]) << ',';
    }
    source << "\n};\n}  // namespace\n\n"
              "std::span<const unsigned char> splashPictureFile() { return bytes; }\n";
    return bmp.good() && source.good() ? 0 : 1;
}
