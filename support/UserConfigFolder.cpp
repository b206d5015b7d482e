#include "support/UserConfigFolder.h"

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs; it declares the known folders.
#include <shlobj.h>

#include <filesystem>
#include <memory>
#else
#include <cstdlib>
#endif

#include <string_view>

#include "support/PathSeparator.h"

namespace {

constexpr std::string_view programFolder = "vsth-demo-updater";

#ifdef _WIN32
struct TaskMemoryFree {
    void operator()(wchar_t* memory) const { CoTaskMemFree(memory); }
};

std::string configurationRoot() {
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &found);
    // The memory is the caller's to free even when the call fails.
    const std::unique_ptr<wchar_t, TaskMemoryFree> folder(found);
    if (FAILED(result) || !folder) {
        return {};
    }
    const std::u8string utf8 = std::filesystem::path(folder.get()).u8string();
    return {utf8.begin(), utf8.end()};
}
#else
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string configurationRoot() {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is to be ignored.
    std::string configured = environment("XDG_CONFIG_HOME");
    if (configured.starts_with('/')) {
        return configured;
    }
    const std::string home = environment("HOME");
    // Not one literal: ".config" is also the name of the program file's start-up record, which
    // is found by that name in the file.
    return home.empty() ? std::string() : home + "/." + "config";
}
#endif

}  // namespace

std::string userConfigFolder() {
    std::string root = configurationRoot();
    if (root.empty()) {
        return root;
    }
    if (!root.ends_with(pathSeparator)) {
        root += pathSeparator;
    }
    return root + std::string(programFolder) + std::string(pathSeparator);
}
