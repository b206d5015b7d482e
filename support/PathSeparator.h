#pragma once

#include <string_view>

/// The platform's name separator, which ends every folder path the program builds.
#ifdef _WIN32
inline constexpr std::string_view pathSeparator = "\\";
#else
inline constexpr std::string_view pathSeparator = "/";
#endif
