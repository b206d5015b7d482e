/*
 * Turns section lines into request addresses. File lines are percent-encoded byte by byte. URL
 * lines keep everything except the bytes that may never appear in a URL, which are escaped after
 * the host. canonicalAddress decodes a path and encodes it again, so that differently escaped
 * spellings compare equal. pathStart splits each address into the part kept as it stands and the
 * path that is rewritten.
 */
#include "support/RequestPath.h"

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Bytes that no part of a URL may hold as they are (RFC 3986, appendix A).
bool neverInUrl(unsigned char c) {
    return c <= 0x20 || c >= 0x7F ||
           std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
}

void appendEscape(std::string& out, unsigned char c) {
    out += '%';
    // High nibble then low nibble: a blank, 0x20, becomes "%20", and the first UTF-8 byte of "ü",
    // 0xC3, becomes "%C3".
    out += hexDigits[c >> 4];
    out += hexDigits[c & 0xF];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/// Where the path of an absolute address starts: after "scheme://host". A text without "://"
/// is no address, and has none.
std::size_t pathStart(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) {
        // Returning the length makes the whole text the prefix, so urlLineAddress copies a text
        // without "://" unchanged.
        return address.size();
    }
    const std::size_t path = address.find_first_of("/?#", scheme + 3);
    return path == std::string_view::npos ? address.size() : path;
}

}  // namespace

std::string percentEncodedPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (unreserved(c) || c == '/') {
            out += byte;
        } else {
            appendEscape(out, c);
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked before anything is consumed: "%41" gives "A", while "%4" or
        // "%zG" is copied as is, one character at a time.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string fileRequestPath(std::string_view fileLine) {
    return percentEncodedPath(fileLine);
}

std::string urlLineAddress(std::string_view urlLine) {
    const std::size_t path = pathStart(urlLine);
    std::string out(urlLine.substr(0, path));
    for (std::size_t i = path; i < urlLine.size(); ++i) {
        const auto c = static_cast<unsigned char>(urlLine[i]);
        // A "%" is not in that set, so an escape already written, such as "%20", passes through
        // untouched.
        if (neverInUrl(c)) {
            appendEscape(out, c);
        } else {
            out += urlLine[i];
        }
    }
    return out;
}

std::string fileAddress(std::string_view urlLine, std::string_view fileLine) {
    return urlLineAddress(urlLine) + fileRequestPath(fileLine);
}

std::string canonicalAddress(std::string_view address) {
    const std::size_t path = pathStart(address);
    // Decoding first makes "%7e", "%7E" and "~" all come out as "~", and turns a raw blank into
    // "%20".
    return std::string(address.substr(0, path)) +
           percentEncodedPath(percentDecoded(address.substr(path)));
}
