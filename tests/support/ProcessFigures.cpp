#include "support/ProcessFigures.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdint>
#include <filesystem>
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#endif

#ifdef _WIN32
long openFileCount() {
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) {
        return static_cast<long>(handles);
    }
    // Wine answers 0 whatever is open: there the handles are counted one by one. They are
    // small multiples of 4, handed out lowest first.
    long count = 0;
    for (std::uintptr_t value = 4; value < (std::uintptr_t{1} << 16); value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
        }
    }
    return count;
}

bool holdsOpen(const std::string& path) {
    // Nothing else opens the test's files: a sharing violation means this process has it open.
    const std::wstring name = std::filesystem::path(path).wstring();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

long peakMemoryKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

namespace {

// Wine keeps no such counts: all zero there.
IO_COUNTERS ioCounters() {
    IO_COUNTERS counters{};
    GetProcessIoCounters(GetCurrentProcess(), &counters);
    return counters;
}

}  // namespace

long long bytesRead() {
    const IO_COUNTERS counters = ioCounters();
    return counters.ReadTransferCount + counters.WriteTransferCount == 0
               ? -1
               : static_cast<long long>(counters.ReadTransferCount);
}

long long bytesWritten() {
    const IO_COUNTERS counters = ioCounters();
    return counters.ReadTransferCount + counters.WriteTransferCount == 0
               ? -1
               : static_cast<long long>(counters.WriteTransferCount);
}
#else
long openFileCount() {
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

bool holdsOpen(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        if (std::filesystem::read_symlink(entry.path(), error) == file) {
            return true;
        }
    }
    return false;
}

namespace {

/// A figure as /proc counts it for this process: in `file`, the number after `key`.
long long procFigure(const std::string& file, const std::string& key) {
    std::ifstream in("/proc/self/" + file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ":")) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

}  // namespace

long peakMemoryKiB() {
    return static_cast<long>(procFigure("status", "VmHWM"));
}

long long bytesRead() {
    return procFigure("io", "rchar");
}

long long bytesWritten() {
    return procFigure("io", "wchar");
}
#endif
