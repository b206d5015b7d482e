/*
 * Captures descriptor 2 alone in a file under /tmp. The destructor restores the stream and deletes
 * the file, and text flushes stderr and returns the file's bytes.
 */
#include "support/CapturedStderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

CapturedStderr::CapturedStderr() {
    std::fflush(stderr);
    std::string pattern = "/tmp/captured-stderr-XXXXXX";
    const int file = mkstemp(pattern.data());
    if (file < 0) {
        throw std::runtime_error("cannot create a file for the standard error stream");
    }
    path_ = pattern;
    // The duplicate keeps the original error stream open, so that the destructor can put it back.
    saved_ = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
}

CapturedStderr::~CapturedStderr() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::remove(path_.c_str());
}

std::string CapturedStderr::text() const {
    std::fflush(stderr);
    const std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
