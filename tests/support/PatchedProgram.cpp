/*
 * Copies a binary into a test's temporary folder under the same file name. In the copy, the first
 * occurrence of a byte sequence is overwritten in place, and the copy is made executable by its
 * owner.
 */
#include "support/PatchedProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

std::string patchedProgram(const std::string& program, const QTemporaryDir& dir,
                           std::string_view from, std::string_view to) {
    std::ifstream in(program, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) {
        // Writes exactly to.size() bytes starting at the match, which is why `to` must have the
        // same length as `from`.
        std::copy(to.begin(), to.end(), at);
    }
    const std::string path =
        dir.filePath(QString::fromStdString(std::filesystem::path(program).filename().string()))
            .toStdString();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // owner_all replaces the file's permissions: read, write and execute for the owner only.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}
