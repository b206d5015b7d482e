/*
 * Checks text for a one-line listing and splits delimited lines. isPrintableUtf8 decodes each
 * UTF-8 sequence by hand and rejects malformed, overlong, surrogate, out-of-range and control code
 * points. fieldsOf cuts a line at every separator and keeps empty fields.
 */
#include "support/TextRules.h"

#include <cstdint>

bool isPrintableUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is rejected.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            code = code << 6 | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        // Tab and newline also count as control characters here, so the text must fit on one line.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::vector<std::string> fieldsOf(std::string_view line, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at = line.find(separator); at != std::string_view::npos;
         from = at + 1, at = line.find(separator, from)) {
        fields.emplace_back(line.substr(from, at - from));
    }
    // The text after the last separator is always a field: an empty line gives one empty field,
    // and "a,,b" gives "a", "" and "b".
    fields.emplace_back(line.substr(from));
    return fields;
}
