#include "support/CodePage.h"

#include <array>
#include <cstdint>
#include <optional>

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace {

// The characters of bytes 0x80 to 0x9F; the rest of the code page is ISO 8859-1. Unassigned
// bytes map to the C1 control of the same number.
constexpr std::array<char32_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

std::optional<char> encode(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<char>(c);
    }
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (high[i] == c) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at `at`; on success returns the character and advances `at`.
// Overlong forms, surrogates and values beyond U+10FFFF are not valid.
std::optional<char32_t> nextUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    at += length;
    return c;
}

#ifdef _WIN32
// Windows uses the system's ANSI code page. Windows-1252 goes through the table above, so that
// its bytes are exactly those of the other builds; any other code page through Windows' own
// conversions, by the same rules: "?" for what the code page lacks (no look-alike letters), one
// per character, and one per byte of invalid UTF-8.
constexpr UINT WESTERN = 1252;

std::string toAnsiCodePage(UINT page, std::string_view utf8) {
    std::string out;
    std::wstring wide;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto c = nextUtf8(utf8, at);
        if (!c) {
            ++at;
            out.push_back('?');
            wide.push_back(L'?');
        } else {
            appendUtf8(out, *c);
            // No ANSI code page but UTF-8 has characters beyond the first plane.
            wide.push_back(*c < 0x10000 ? static_cast<wchar_t>(*c) : L'?');
        }
    }
    if (page == CP_UTF8 || wide.empty()) {
        return out;
    }
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr,
                                         0, "?", nullptr);
    out.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), length, out.data(), size, "?",
                        nullptr);
    return out;
}

std::string fromAnsiCodePage(UINT page, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(page, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), length, wide.data(), size);
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        }
        appendUtf8(out, c);
    }
    return out;
}
#endif

}  // namespace

std::string toCodePage(std::string_view utf8) {
#ifdef _WIN32
    if (const UINT page = GetACP(); page != WESTERN) {
        return toAnsiCodePage(page, utf8);
    }
#endif
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const auto c = nextUtf8(utf8, at);
        if (!c) {
            ++at;  // one "?" per byte that starts no valid sequence
            out.push_back('?');
            continue;
        }
        out.push_back(encode(*c).value_or('?'));
    }
    return out;
}

std::string fromCodePage(std::string_view bytes) {
#ifdef _WIN32
    if (const UINT page = GetACP(); page != WESTERN) {
        return fromAnsiCodePage(page, bytes);
    }
#endif
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<std::uint8_t>(byte);
        if (b < 0x80) {
            out.push_back(byte);
        } else {
            appendUtf8(out, b < 0xA0 ? high[b - 0x80] : char32_t{b});
        }
    }
    return out;
}
