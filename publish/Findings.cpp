/*
 * Collects findings in the order they are reported, counts the errors among them, and formats one
 * finding as a compiler-style line for printing.
 */
#include "publish/Findings.h"

#include <algorithm>

void Findings::error(const std::string& file, std::size_t line, const std::string& message) {
    all_.push_back({Severity::error, file, line, message});
}

void Findings::warning(const std::string& file, std::size_t line, const std::string& message) {
    all_.push_back({Severity::warning, file, line, message});
}

std::size_t Findings::errors() const {
    return static_cast<std::size_t>(std::count_if(
        all_.begin(), all_.end(), [](const Finding& f) { return f.severity == Severity::error; }));
}

std::string findingText(const Findings::Finding& finding) {
    std::string text = finding.file;
    // A line of 0 means the whole file, so it is left out: the text is "a.txt: error: gone" rather
    // than "a.txt:0: error: gone".
    if (finding.line > 0) {
        text += ":" + std::to_string(finding.line);
    }
    text += finding.severity == Findings::Severity::error ? ": error: " : ": warning: ";
    return text + finding.message;
}
