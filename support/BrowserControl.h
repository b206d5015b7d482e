#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Opens a web address in the user's browser by starting an outside program. Nothing comes
/// back to the caller: a failure is written to the error log and the call returns normally.
class BrowserControl {
  public:
    /// How the name of the operating system starts on Windows.
    static constexpr std::string_view WIN_ID = "Windows";
    static constexpr std::string_view WIN_PATH = "rundll32";
    /// The system's handler for addresses, the first argument of WIN_PATH.
    static constexpr std::string_view WIN_FLAG = "url.dll,FileProtocolHandler";
    static constexpr std::string_view UNIX_PATH = "netscape";
    /// Hands the address to a browser that is already running.
    static constexpr std::string_view UNIX_FLAG = "-remote openURL";

    /// Opens `url`, inserted unchanged into the platform's command. On Windows it returns once
    /// the command has been started; elsewhere once the first try has ended and the fallback,
    /// if it was needed, has been started.
    static void displayURL(const std::string& url);
    /// Whether the operating system's name starts with WIN_ID.
    static bool isWindowsPlatform();

    // Seams for the tests: the platform is given instead of found.

    /// Whether `osName` starts with WIN_ID, compared case-sensitively; no name is not Windows.
    static bool isWindowsPlatform(std::optional<std::string_view> osName);
    /// Opens `url` with the Windows command when `windows` holds, with the others otherwise.
    static void displayURL(const std::string& url, bool windows);
};
