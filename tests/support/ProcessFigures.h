#pragma once

// Figures of this process that tests compare before and after a step: its open files and its
// memory, as the system counts them.

#include <string>

/// The files (on Windows, the kernel handles) this process holds open.
long openFileCount();

/// Whether this process holds the file at `path` open.
bool holdsOpen(const std::string& path);

/// The high-water mark of this process's memory in KiB (resident on Linux, the working set on
/// Windows); -1 when the system does not tell.
long peakMemoryKiB();

/// Bytes read and written through the system so far; -1 when the system does not count them.
long long bytesRead();
long long bytesWritten();
