#pragma once

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>

using SourceLocation = std::source_location;
#else
#include <cstdint>

/// Where a call was made, for compilers whose library lacks std::source_location (clang 14
/// with libstdc++ 12, which the fuzzing build and clang-tidy use). Same interface.
class SourceLocation {
  public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.function_ = function;
        where.line_ = line;
        return where;
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }

  private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
};
#endif
