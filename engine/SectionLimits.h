#pragma once

#include <cstddef>

// Bounds for section files that hold anything at all: real ones nest a few levels, list a
// few dozen sections and describe each in a few lines.
inline constexpr int maxSectionDepth = 64;
inline constexpr int maxSectionsPerFile = 1000;
inline constexpr std::size_t maxDescBytes = std::size_t{1} << 20;
// A section's name and version are kept for the whole run, and a version is copied into every
// section that borrows it: longer ones are cut.
inline constexpr std::size_t maxNameBytes = 1024;
// Notes are kept for the closing page: the notes of all sections of a run together.
inline constexpr std::size_t maxNoteBytesPerRun = std::size_t{4} << 20;
// Entries of the section list read in one run, refused ones included.
inline constexpr int maxListEntries = 10000;
// Once a run has listed this many sections, no further section file is fetched.
inline constexpr std::size_t maxSectionsPerRun = 10000;
