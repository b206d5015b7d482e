#include "support/StandardOutput.h"

#include <cstdio>
#include <string>

void printLine(std::string_view line) {
    // One write per line: stdio locks each call, so lines from different threads stay whole.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
