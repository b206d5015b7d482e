#pragma once

#include <optional>
#include <string>
#include <string_view>

/// A proxy for libcurl: its address, and the hosts reached without it (libcurl's no_proxy form:
/// names separated by commas, a leading dot for every name below a domain).
struct ProxySetting {
    std::string proxy;
    std::string noProxy;
};

/// The proxy that the system's own settings name for addresses of `scheme` ("http" or "https"),
/// where libcurl does not read them itself: on Windows, the user's Internet settings (WinHTTP's
/// WinHttpGetIEProxyConfigForCurrentUser), used only when none of the proxy variables that
/// libcurl reads (http_proxy, https_proxy, all_proxy) is set. None elsewhere, and none when the
/// settings name no proxy (or only a configuration script, which is not run).
std::optional<ProxySetting> systemProxy(std::string_view scheme);

/// What Windows' proxy settings say for `scheme`: `proxies` as the settings hold them
/// ("host:port" for every scheme, or "http=host:port;https=host:port", separated by ";" or
/// blanks), `bypass` the list of hosts reached directly ("<local>" for names without a dot,
/// "*.example.com", separated by ";" or blanks). None when no proxy serves the scheme.
std::optional<ProxySetting> proxyFromSettings(std::string_view proxies, std::string_view bypass,
                                              std::string_view scheme);
