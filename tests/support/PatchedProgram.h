#pragma once

#include <QTemporaryDir>
#include <string>
#include <string_view>

/// Writes an executable copy of `program` into `dir` with the bytes `from` replaced by `to`
/// (of the same length) at their first place; a test fails when `from` is not there.
std::string patchedProgram(const std::string& program, const QTemporaryDir& dir,
                           std::string_view from, std::string_view to);
