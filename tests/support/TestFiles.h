#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "support/PathSeparator.h"

// Small file helpers shared by the tests.

/// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

/// Replaces a file's content by `content`, byte for byte.
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

/// `text` with CR LF line ends, as the studio's tools on Windows write the server's files.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

/// `relative` ("/" between names) in the install directory `mainpath`, as the updater writes
/// such a path: with the platform's separator after the install directory.
inline std::string inInstallDir(const std::string& mainpath, std::string relative) {
    for (char& c : relative) {
        if (c == '/') {
            c = pathSeparator.front();
        }
    }
    return mainpath + relative;
}

/// `size` letters from `first` on, in an order that repeats only after thousands of bytes: a
/// part taken from the wrong place does not match.
inline std::string letterPattern(std::size_t size, char first) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(first + (i * 7 + i / 251) % 26);
    }
    return bytes;
}
