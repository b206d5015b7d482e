/*
 * Formats text for the error log and writes it to the standard error stream. logText splits the
 * text at line feeds, drops a CR before each, converts each line to the code page, ends it with CR
 * LF, and writes and flushes the result in one call. Both logFailure overloads build a two-line
 * description through logText; the exception overload names the kind after the demangled dynamic
 * type. printable escapes control bytes in names from outside.
 */
#include "support/ErrorLog.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "support/CodePage.h"

namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here by std::free; on a nonzero status the
    // mangled name is shown instead.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

}  // namespace

void logText(std::string_view text) {
    std::string lines;
    lines.reserve(text.size() + 2);
    std::size_t start = 0;
    // `<=` lets the piece after the last line feed be handled: "a\n" gives "a" and an empty last
    // piece that is skipped, while "" still writes one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A description that ends with a line feed has no empty line after it.
        if (!(last && line.empty() && start > 0)) {
            lines.append(toCodePage(line)).append("\r\n");
        }
        start = end + 1;
    }
    // One write per description: stdio locks each call, so descriptions from different
    // threads do not interleave.
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

void logFailure(std::string_view kind, std::string_view message, SourceLocation where) {
    std::string text;
    text.append(kind).append(": ").append(message).append("\n");
    text.append("\tat ").append(where.function_name()).append(" (").append(where.file_name());
    text.append(":").append(std::to_string(where.line())).append(")");
    logText(text);
}

void logFailure(const std::exception& failure, SourceLocation where) {
    logFailure(typeName(typeid(failure)), failure.what(), where);
}

std::string printable(std::string_view text) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            shown.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0xF]);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}
