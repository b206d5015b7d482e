/*
 * Waits for a child process to end. On Windows it waits in 50 ms slices, and between slices it
 * presses OK on the visible dialog boxes of that process, so a box reporting a failed start cannot
 * keep the process alive. Elsewhere it is a plain timed wait.
 */
#include "support/ErrorBoxes.h"

#ifdef _WIN32
#include <windows.h>

#include <array>
#include <string_view>
#endif

#ifdef _WIN32
namespace {

// Presses OK on every dialog box of process `process` that is shown.
void answerBoxes(DWORD process) {
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            std::array<char, 16> name{};
            const int length = GetClassNameA(window, name.data(), static_cast<int>(name.size()));
            if (owner == static_cast<DWORD>(parameter) && IsWindowVisible(window) != 0 &&
                std::string_view(name.data(), static_cast<std::size_t>(length)) == "#32770") {
                PostMessageA(window, WM_COMMAND, IDOK, 0);
            }
            // Returning TRUE keeps the enumeration going, so every matching box is answered in one
            // pass.
            return TRUE;
        },
        static_cast<LPARAM>(process));
}

}  // namespace

bool waitAnsweringErrorBoxes(QProcess& process, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() >= end) {
            // Reached either because the process has ended or because the deadline has passed; the
            // state tells which of the two.
            return process.state() == QProcess::NotRunning;
        }
        answerBoxes(static_cast<DWORD>(process.processId()));
    }
    return true;
}
#else
bool waitAnsweringErrorBoxes(QProcess& process, std::chrono::milliseconds limit) {
    return process.waitForFinished(static_cast<int>(limit.count()));
}
#endif
