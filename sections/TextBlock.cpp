/*
 * Reads lines until the end line, which is consumed but not kept, or until the reader gives no
 * more, keeping each line that still fits the limit.
 */
#include "sections/TextBlock.h"

#include <optional>

#include "support/QvFileIO.h"

bool readTextBlock(QvFileIO& reader, std::string_view endLine, std::size_t limit,
                   std::string* into) {
    std::size_t kept = into != nullptr ? into->size() : 0;
    bool cut = false;
    while (const std::optional<std::string> text = reader.readFromFile()) {
        if (*text == endLine) {
            break;
        }
        // A kept line costs its length plus one for its newline: with limit 10 and kept 0, a
        // 9-byte line fits and leaves kept at 10.
        if (kept + text->size() < limit) {
            kept += text->size() + 1;
            if (into != nullptr) {
                into->append(*text).append("\n");
            }
        } else {
            cut = true;
        }
    }
    return cut;
}
