#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

/// What the start-up configuration record says about the splash.
struct SplashSettings {
    /// Type 27: any value other than 0 shows the splash; absent means no splash.
    bool show = false;
    /// Type 28: the least time the splash stays up, in seconds; 0 means none.
    std::uint32_t minimumSeconds = 0;
    /// Type 29: the title that the program's window must begin with; absent or empty matches
    /// every window.
    std::optional<std::string> titlePrefix;
};

/// The settings, or the message that ends the process.
struct SplashRecordResult {
    std::optional<SplashSettings> settings;
    std::string failure;
};

/// Reads the splash's entries from the record's bytes; no bytes means the program file has no
/// record at all.
SplashRecordResult readSplashRecord(std::optional<std::span<const std::byte>> record);
