/*
 * Redirects one descriptor of the process into a fresh temporary file for the object's life. The
 * constructor swaps the file in with dup2 and keeps a duplicate of the old target. text reads the
 * file back, and the destructor puts the old target back and deletes the file.
 */
#include "support/CapturedOutput.h"

#include <fcntl.h>

#include <QDir>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support/TestFiles.h"

namespace {

#ifdef _WIN32
// The capture keeps the bytes as written: a descriptor in text mode would add a CR to each LF.
int makeFile(std::string& pattern) {
    // _mktemp_s fills in the XXXXXX in place, and its size counts the terminating null, hence the
    // plus one.
    if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0) {
        return -1;
    }
    return _open(pattern.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, 0600);
}
#else
int makeFile(std::string& pattern) {
    return mkstemp(pattern.data());
}
#endif

}  // namespace

CapturedOutput::CapturedOutput(int descriptor) : descriptor_(descriptor) {
    // Flushing every C stream first sends text buffered before the capture to the old target
    // rather than into the file.
    std::fflush(nullptr);
    std::string pattern = QDir::tempPath().toStdString() + "/captured-output-XXXXXX";
    const int file = makeFile(pattern);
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
