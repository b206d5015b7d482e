#include "support/ErrorLog.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

}  // namespace

void logFailure(std::string_view kind, std::string_view message, std::source_location where) {
    std::string text;
    text.append(kind).append(": ").append(message).append("\r\n");
    text.append("\tat ").append(where.function_name()).append(" (").append(where.file_name());
    text.append(":").append(std::to_string(where.line())).append(")\r\n");
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void logFailure(const std::exception& failure, std::source_location where) {
    logFailure(typeName(typeid(failure)), failure.what(), where);
}
