/*
 * Splits minisign text into lines and strips line prefixes; the results are views into the
 * caller's text.
 */
#include "support/MinisignText.h"

std::optional<std::vector<std::string_view>> minisignLines(std::string_view text,
                                                           std::size_t maxLines) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Checked before taking each line, so exactly maxLines lines pass; a final LF adds no
        // empty line, so "a\nb\n" gives two.
        if (lines.size() == maxLines) {
            return std::nullopt;
        }
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::string_view> afterPrefix(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) {
        return std::nullopt;
    }
    return line.substr(prefix.size());
}
