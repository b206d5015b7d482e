#pragma once

#include <cstddef>

// Bounds for section files that hold anything at all: real ones nest a few levels, list a
// few dozen sections and describe each in a few lines.
inline constexpr int maxSectionDepth = 64;
inline constexpr int maxSectionsPerFile = 1000;
inline constexpr std::size_t maxDescBytes = std::size_t{1} << 20;
