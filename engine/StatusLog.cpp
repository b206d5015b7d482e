/*
 * Saves the status console to its log file incrementally. Each save writes, at the file's settled
 * length, the console text after the last settled line, in the code page and followed by CR LF. It
 * then cuts off whatever a longer earlier last line left behind.
 */
#include "engine/StatusLog.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "engine/TextArea.h"
#include "support/CodePage.h"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// One system call per save where it can: the log is saved after every line.
bool writeAt(std::FILE* file, std::uint64_t offset, const std::string& text) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0 &&
           std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
#else
    // pwrite may write less than asked, so the loop resumes at the unwritten bytes, retries on
    // EINTR, and gives up on an error or a zero-byte write.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = pwrite(fileno(file), text.data() + done, text.size() - done,
                                     static_cast<off_t>(offset + done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
#endif
}

bool truncateTo(std::FILE* file, std::uint64_t size) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

StatusLog::StatusLog(std::string path) : path_(std::move(path)) {}

void StatusLog::save(const TextArea& console) {
    TextArea::Tail tail = console.tailFrom(stableText_, resets_);
    if (!file_ || tail.offset != stableText_) {
        // First save, or the console was replaced: the whole text, into an emptied file.
        if (tail.offset != 0) {
            tail = console.tailFrom(0, tail.resets);
        }
        file_ = openFile(path_, "wb");
        if (!file_) {
            fail("cannot write the status log", path_);
        }
        stableText_ = 0;
        fileStable_ = 0;
        fileEnd_ = 0;
    }
    // The two parts are converted separately so that fileStable_ can advance by the settled part's
    // length after conversion.
    const std::size_t stableLength = tail.lastLineStart - tail.offset;
    const std::string stable = toCodePage(std::string_view(tail.text).substr(0, stableLength));
    const std::string text =
        stable + toCodePage(std::string_view(tail.text).substr(stableLength)) + "\r\n";
    const std::uint64_t end = fileStable_ + text.size();
    // Example: fileStable_ 100 with a 30-byte last line and CR LF left fileEnd_ at 132. A 12-byte
    // new last line, with nothing newly settled, ends at 114, so the file is cut there.
    const bool written = writeAt(file_.get(), fileStable_, text) &&
                         (end >= fileEnd_ || truncateTo(file_.get(), end));
    if (!written) {
        file_.reset();
        fail("cannot write the status log", path_);
    }
    fileStable_ += stable.size();
    fileEnd_ = end;
    stableText_ = tail.lastLineStart;
    resets_ = tail.resets;
}
