#include "sections/SafePath.h"

#include <cctype>
#include <vector>

std::optional<std::string> confinedPath(std::string_view relative) {
    std::string path(relative);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                             std::isalpha(static_cast<unsigned char>(path[0])) != 0;
    if (path.starts_with('/') || driveLetter || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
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
    if (!result.empty() && path.ends_with('/')) {
        result += '/';
    }
    return result;
}
