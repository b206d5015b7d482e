#include "support/CapturedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/TestFiles.h"

CapturedOutput::CapturedOutput(int descriptor) : descriptor_(descriptor) {
    std::fflush(nullptr);
    std::string pattern = "/tmp/captured-output-XXXXXX";
    const int file = mkstemp(pattern.data());
    if (file < 0) {
        throw std::runtime_error("cannot create a file for a captured output stream");
    }
    path_ = pattern;
    saved_ = dup(descriptor_);
    dup2(file, descriptor_);
    close(file);
}

CapturedOutput::~CapturedOutput() {
    std::fflush(nullptr);
    dup2(saved_, descriptor_);
    close(saved_);
    std::remove(path_.c_str());
}

std::string CapturedOutput::text() const {
    std::fflush(nullptr);
    return readFile(path_);
}
