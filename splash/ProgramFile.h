#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The full path of the running program's file.
std::string programFilePath();

/// The contents of the section called `name` in the program file at `path` (ELF on Linux, PE on
/// Windows); none when the file cannot be read or has no such section.
std::optional<std::vector<std::byte>> readProgramSection(const std::string& path,
                                                         std::string_view name);
