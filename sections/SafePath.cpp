/*
 * Turns a relative path from a section file or an archive into slash-separated form and refuses
 * any form that could leave the install directory. confinedPath first turns backslashes into
 * slashes and rejects absolute, drive-letter and NUL-containing paths. It then walks the names:
 * empty and "." ones are dropped, ".." pops the last kept name, and on Windows any name that
 * misreadByWindows flags is refused. The kept names are joined with "/".
 */
#include "sections/SafePath.h"

#include <array>
#include <cctype>
#include <vector>

namespace {

#ifdef _WIN32
// Compares ASCII letters without regard to case, as Windows matches device names; the lengths must
// agree first.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A name that Windows reads as something else than a file in the folder: a device (CON, NUL,
// COM1, ...), whatever extension follows; a stream of a file ("a.txt:x"); a name that ends in a
// dot or a space, which Windows drops, so that ".. " would climb like "..".
bool misreadByWindows(std::string_view name) {
    if (name.find(':') != std::string_view::npos || name.ends_with('.') || name.ends_with(' ')) {
        return true;
    }
    // The stem is the text before the first dot, so "nul.txt" and "con.tar.gz" both count as
    // devices.
    const std::string_view stem = name.substr(0, name.find('.'));
    constexpr std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view device : devices) {
        if (sameLetters(stem, device)) {
            return true;
        }
    }
    // Ports need exactly four characters ending in 1 to 9, so "COM0" and "LPT10" pass.
    return stem.size() == 4 &&
           (sameLetters(stem.substr(0, 3), "COM") || sameLetters(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}
#endif

}  // namespace

std::optional<std::string> confinedPath(std::string_view relative) {
    std::string path(relative);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // "C:foo" is refused even without a slash after the colon, since Windows reads it against that
    // drive's current folder.
    const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                             std::isalpha(static_cast<unsigned char>(path[0])) != 0;
    if (path.starts_with('/') || driveLetter || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    std::string_view rest = path;
    // Example: "a\.\b/../c/" becomes "a/./b/../c/"; the walk keeps a, skips ".", keeps b, pops it
    // for "..", then keeps c, giving "a/c/".
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
#ifdef _WIN32
        if (name != ".." && misreadByWindows(name)) {
            return std::nullopt;
        }
#endif
        if (name == "..") {
            // With nothing to pop, the ".." would climb above the start, as in "a/../../b".
            if (names.empty()) {
                return std::nullopt;
            }
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    std::string result;
    for (const std::string_view name : names) {
        if (!result.empty()) {
            result += '/';
        }
        result += name;
    }
    // An empty result, from "." or "a/.." say, gets no slash and names the install directory
    // itself.
    if (!result.empty() && path.ends_with('/')) {
        result += '/';
    }
    return result;
}
