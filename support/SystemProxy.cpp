/*
 * Derives a proxy for a URL scheme from the current user's Windows proxy settings, and turns their
 * bypass list into a comma-separated no-proxy list in the form libcurl takes. userSettings reads
 * the settings once per process. systemProxy returns nothing when a proxy environment variable is
 * set or on other platforms. Otherwise it passes both strings to proxyFromSettings, which can also
 * be called directly with any settings.
 */
#include "support/SystemProxy.h"

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <winhttp.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#endif

#include <vector>

namespace {

/// The items of a list separated by ";" or blanks.
std::vector<std::string_view> items(std::string_view list) {
    // Separators in a row give empty items, which are dropped: "a;;b c" yields a, b and c.
    std::vector<std::string_view> found;
    while (!list.empty()) {
        const std::size_t end = list.find_first_of("; \t\r\n");
        const std::string_view item = list.substr(0, end);
        if (!item.empty()) {
            found.push_back(item);
        }
        if (end == std::string_view::npos) {
            break;
        }
        list.remove_prefix(end + 1);
    }
    return found;
}

std::string noProxyList(std::string_view bypass) {
    std::string list;
    const auto add = [&list](std::string_view host) {
        if (!list.empty()) {
            list += ',';
        }
        list += host;
    };
    for (std::string_view host : items(bypass)) {
        if (host == "<local>") {
            // libcurl cannot say "every name without a dot": the names of this machine stand in.
            add("localhost");
            add("127.0.0.1");
            add("::1");
            continue;
        }
        // "*.corp" becomes ".corp": only the star is removed, and the leading dot is kept.
        if (host.starts_with("*.")) {
            host.remove_prefix(1);
        }
        add(host);
    }
    return list;
}

#ifdef _WIN32
struct GlobalFreeDeleter {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreeDeleter>;

std::string utf8(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    // With a length of -1 the count includes the terminating null, so a size of 1 is an empty text
    // and 0 is a failed conversion. The null is cut off after converting.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size) - 1);
    return out;
}

bool proxyVariableSet() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

/// The user's settings, read once: the proxy list and the bypass list.
struct Settings {
    std::string proxies;
    std::string bypass;
};

const Settings& userSettings() {
    static Settings settings;
    static std::once_flag read;
    // call_once runs the read only once and makes other threads wait for it. When the query fails,
    // both strings stay empty and no proxy is found.
    std::call_once(read, [] {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
            return;
        }
        // The strings are the caller's to free.
        const GlobalText proxy(config.lpszProxy);
        const GlobalText bypass(config.lpszProxyBypass);
        // The script address is not used, but it is taken into a GlobalText so that it is freed
        // with the rest.
        const GlobalText script(config.lpszAutoConfigUrl);
        settings.proxies = utf8(proxy.get());
        settings.bypass = utf8(bypass.get());
    });
    return settings;
}
#endif

}  // namespace

std::optional<ProxySetting> proxyFromSettings(std::string_view proxies, std::string_view bypass,
                                              std::string_view scheme) {
    // With "http=p1:80;p2:8080", scheme "http" chooses p1:80 and "https" falls back to p2:8080. A
    // scheme-named item replaces any earlier choice, while among several unnamed items the first
    // one stays.
    std::string_view chosen;
    for (const std::string_view item : items(proxies)) {
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            // One proxy for every scheme, unless one is named for this scheme too.
            if (chosen.empty()) {
                chosen = item;
            }
        } else if (item.substr(0, equals) == scheme) {
            chosen = item.substr(equals + 1);
        }
    }
    if (chosen.empty()) {
        return std::nullopt;
    }
    return ProxySetting{std::string(chosen), noProxyList(bypass)};
}

std::optional<ProxySetting> systemProxy([[maybe_unused]] std::string_view scheme) {
#ifdef _WIN32
    if (proxyVariableSet()) {
        return std::nullopt;
    }
    const Settings& settings = userSettings();
    return proxyFromSettings(settings.proxies, settings.bypass, scheme);
#else
    return std::nullopt;
#endif
}
