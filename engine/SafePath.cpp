#include "engine/SafePath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/InstallLayout.h"
#include "support/FileHandle.h"
#include "support/PartialName.h"
#include "support/PathSeparator.h"
#include "support/SharedCache.h"

namespace {

namespace fs = std::filesystem;

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(path[0])) != 0;
}

// Windows opens these as devices whatever the folder and the extension.
bool isDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 6> fixed = {"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(fixed.begin(), fixed.end(), [base](std::string_view device) {
            return sameIgnoringAsciiCase(base, device);
        })) {
        return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, and the superscript digits 1 to 3 that Windows takes too.
    if (base.size() < 4 || !(sameIgnoringAsciiCase(base.substr(0, 3), "COM") ||
                             sameIgnoringAsciiCase(base.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::vector<std::string_view> stepsOf(std::string_view path) {
    std::vector<std::string_view> steps;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (const std::string_view step = path.substr(0, slash); !step.empty()) {
            steps.push_back(step);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return steps;
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

bool within(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// The install directory as the file system resolves it (it may be a link itself), and the
// folders below it that a walk found to be plain folders reached through no link. A run checks
// thousands of paths in a few folders: what was found is kept for a moment, not looked up again
// for each.
struct CheckedRoot {
    std::string mainpath;
    fs::path root;
    std::chrono::steady_clock::time_point at;
    // Relative paths with "/" after each step.
    std::unordered_set<std::string> plainFolders;
};

// Shared by the threads that check paths (the installation's worker, as a rule).
SharedCache<CheckedRoot>& rootCache() {
    static SharedCache<CheckedRoot> cache;
    return cache;
}

// Called with the cache's lock held.
CheckedRoot* checkedRoot(std::optional<CheckedRoot>& kept, const std::string& mainpath) {
    const auto now = std::chrono::steady_clock::now();
    if (kept && kept->mainpath == mainpath && now - kept->at < std::chrono::seconds(1)) {
        return &*kept;
    }
    std::error_code error;
    fs::path root = fs::canonical(nativePath(mainpath), error);
    if (error) {
        kept.reset();
        return nullptr;
    }
    kept = CheckedRoot{mainpath, std::move(root), now, {}};
    return &*kept;
}

// The check on disk: the steps that exist already are followed as the file system follows
// them. The server cannot make links (entries and lines only ever make plain files and
// folders), but the player's own links inside the install directory must not carry its writes
// elsewhere. `missing` tells whether the walk found a step that does not exist.
std::string linkRefusal(const std::string& mainpath, const std::string& relative, bool& missing) {
    std::error_code error;
    SharedCache<CheckedRoot>& cache = rootCache();
    const std::scoped_lock lock(cache.mutex);
    CheckedRoot* const checked = checkedRoot(cache.value, mainpath);
    if (checked == nullptr) {
        return {};  // nothing is there to be written through
    }
    const fs::path& root = checked->root;
    fs::path at = root;
    std::string walked;
    bool linked = false;
    for (const std::string_view step : stepsOf(relative)) {
        at /= nativePath(std::string(step));
        walked.append(step);
        walked.push_back('/');
        if (!linked && checked->plainFolders.contains(walked)) {
            continue;
        }
        const fs::file_status status = fs::symlink_status(at, error);
        if (error || !fs::exists(status)) {
            missing = status.type() == fs::file_type::not_found;
            break;  // the steps from here on do not exist yet
        }
        if (fs::is_symlink(status)) {
            const std::string link = walked.substr(0, walked.size() - 1);
            const fs::path target = fs::canonical(at, error);
            if (error) {
                return "leads through the link " + link + ", which leads nowhere";
            }
            if (!within(target, root)) {
                return "leads outside the install directory through the link " + link;
            }
            at = target;
            linked = true;
        } else if (!linked && fs::is_directory(status)) {
            checked->plainFolders.insert(walked);
        }
    }
#ifndef _WIN32
    // Every step was looked at and none was a link: the path is what it says.
    if (!linked) {
        return {};
    }
#endif
    // What the file system resolves by itself (a junction, a short name on Windows) must end
    // up in the same place.
    const fs::path end = fs::weakly_canonical(at, error);
    if (error) {
        return {};
    }
    if (!within(end, root)) {
        return "leads outside the install directory through a link";
    }
    const fs::path inside = end.lexically_relative(root);
    if (const std::string first = utf8(*inside.begin()); isWorkingFolderName(first)) {
        return "leads into the program's own folder " + first;
    }
    return {};
}

}  // namespace

std::optional<std::string> confinedPath(std::string_view relative) {
    std::string path(relative);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (path.starts_with('/') || isDriveLetter(path) || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    for (const std::string_view name : stepsOf(path)) {
        if (name == ".") {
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

std::string unportableName(std::string_view name) {
    if (std::any_of(name.begin(), name.end(), isControl)) {
        return "holds a control character";
    }
    if (const std::size_t bad = name.find_first_of("<>:\"|?*"); bad != std::string_view::npos) {
        return "holds the character " + std::string(1, name[bad]) +
               ", not allowed in Windows file names";
    }
    if (name != "." && name != ".." && (name.ends_with('.') || name.ends_with(' '))) {
        return "ends in a dot or a space (Windows drops them)";
    }
    if (isDeviceName(name)) {
        return "is a Windows device name";
    }
    return {};
}

bool isWorkingFolderName(std::string_view name) {
    // "INSTAL~1" is the working folder's short name on Windows.
    const bool shortName = name.size() > 7 && sameIgnoringAsciiCase(name.substr(0, 7), "INSTAL~") &&
                           std::all_of(name.begin() + 7, name.end(), [](char c) {
                               return std::isdigit(static_cast<unsigned char>(c)) != 0;
                           });
    return shortName || sameIgnoringAsciiCase(name, InstallLayout::workingFolderName) ||
           sameIgnoringAsciiCase(name, InstallLayout::temporaryFolderName);
}

std::string pathRefusal(std::string_view relative) {
    // Checked as written: a step that ".." takes back still reaches the status log by its name.
    if (std::any_of(relative.begin(), relative.end(), isControl)) {
        return "holds a control character";
    }
    const std::optional<std::string> confined = confinedPath(relative);
    if (!confined) {
        return "lies outside the install directory";
    }
    const std::vector<std::string_view> steps = stepsOf(*confined);
    for (const std::string_view step : steps) {
        if (const std::string why = unportableName(step); !why.empty()) {
            return "has the name " + std::string(step) + ", which " + why;
        }
    }
    if (!steps.empty() && isWorkingFolderName(steps.front())) {
        return "lies in the program's own folder " + std::string(steps.front());
    }
    // The names of files still being written: a later run would take one for its own
    // leftover and resume or remove it.
    for (const std::string_view step : steps) {
        std::string lower(step);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        });
        if (isPartialName(lower)) {
            return "has the name " + std::string(step) +
                   ", which the program gives to files it is still writing";
        }
    }
    return {};
}

std::string entryRefusal(std::string_view folder, std::string_view entry) {
    if (std::any_of(entry.begin(), entry.end(), isControl)) {
        return "holds a control character";
    }
    if (entry.starts_with('/') || entry.starts_with('\\')) {
        return "is absolute, outside the install directory";
    }
    if (isDriveLetter(entry)) {
        return "starts with a drive letter, outside the install directory";
    }
    return pathRefusal(std::string(folder) + std::string(entry));
}

InstallPath installPath(const std::string& mainpath, std::string_view relative) {
    InstallPath path;
    path.refusal = pathRefusal(relative);
    if (path.refusal.empty()) {
        path.relative = confinedPath(relative).value_or(std::string());
        path.local = mainpath + path.relative;
        if constexpr (pathSeparator != "/") {
            std::replace(path.local.begin() + static_cast<std::ptrdiff_t>(mainpath.size()),
                         path.local.end(), '/', pathSeparator.front());
        }
        path.refusal = linkRefusal(mainpath, path.relative, path.missing);
    }
    return path;
}

InstallPath entryPath(const std::string& mainpath, std::string_view folder,
                      std::string_view entry) {
    InstallPath path;
    path.refusal = entryRefusal(folder, entry);
    return path.refusal.empty() ? installPath(mainpath, std::string(folder) + std::string(entry))
                                : path;
}
