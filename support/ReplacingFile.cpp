#include "support/ReplacingFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "support/FileMoves.h"
#include "support/PartialName.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Writes go to the file in pieces of this size: few calls for large files, and a small
// file costs no large buffer.
constexpr std::size_t writeBytes = std::size_t{1} << 20;
// A piece this large goes to the file as it is: gathering it would only copy it.
constexpr std::size_t directBytes = std::size_t{64} << 10;

bool syncToDisk(std::FILE* file) {
#ifdef _WIN32
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

bool truncateTo(std::FILE* file, std::int64_t size) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), size) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

// A new file at `path`, never one truncated in place: a leftover of that name may share its
// content with another file (a second link to it).
FileHandle createNew(const std::string& path) {
#ifndef _WIN32
    // Mostly nothing is there, and one call makes the file.
    if (FileHandle file = openFile(path, "wbx")) {
        return file;
    }
#endif
    std::error_code ignored;
    std::filesystem::remove(nativePath(path), ignored);
    return openFile(path, "wb");
}

// `target`'s name in its folder, between the temporary prefix and `suffix`.
std::string temporaryBeside(const std::string& target, std::string_view suffix) {
    const std::size_t slash = target.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, nameStart) + std::string(partialPrefix) + target.substr(nameStart) +
           std::string(suffix);
}

}  // namespace

std::string ReplacingFile::partialPath(const std::string& target) {
    return temporaryBeside(target, partialSuffix);
}

std::string ReplacingFile::movedPath(const std::string& target) {
    return temporaryBeside(target, movedSuffix);
}

bool ReplacingFile::isPartialName(std::string_view name) {
    return ::isPartialName(name);
}

ReplacingFile::ReplacingFile(std::string target) : ReplacingFile(std::move(target), Options{}) {}

ReplacingFile::ReplacingFile(std::string target, Options options)
    : target_(std::move(target)),
      partial_(partialPath(target_)),
      durable_(options.durable),
      direct_(options.direct) {
    const std::int64_t keep = options.keep;
    if (keep > 0) {
        file_ = openFile(partial_, "r+b");
        if (!file_ || !truncateTo(file_.get(), keep) || std::fseek(file_.get(), 0, SEEK_END) != 0) {
            fail("cannot take up");
        }
        size_ = keep;
    } else {
        file_ = createNew(partial_);
        if (!file_) {
            fail("cannot write");
        }
    }
    // Our own buffer does the batching; see writeBytes.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

ReplacingFile::~ReplacingFile() {
    if (!done_) {
        file_.reset();
        std::error_code ignored;
        std::filesystem::remove(nativePath(partial_), ignored);
    }
}

void ReplacingFile::write(const char* data, std::size_t size) {
    if (direct_ || size >= directBytes) {
        // Straight from the caller's bytes, after what was gathered before them: no copy, and
        // no buffer kept by a file that waits.
        flush();
        if (std::fwrite(data, 1, size, file_.get()) != size) {
            fail("cannot write");
        }
        size_ += static_cast<std::int64_t>(size);
        return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    size_ += static_cast<std::int64_t>(size);
    if (buffer_.size() >= writeBytes) {
        flush();
    }
}

void ReplacingFile::restart() {
    buffer_.clear();
    if (!truncateTo(file_.get(), 0) || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
        fail("cannot write");
    }
    size_ = 0;
}

void ReplacingFile::commit() {
    flush();
    if (durable_ && !syncToDisk(file_.get())) {
        fail("cannot write");
    }
    if (std::fclose(file_.release()) != 0) {
        fail("cannot write");
    }
    if (const std::error_code error = replaceFile(partial_, target_)) {
        throw std::system_error(error, "cannot put the new " + target_ + " in place");
    }
    done_ = true;
}

void ReplacingFile::stage() {
    flush();
    if (durable_ && !syncToDisk(file_.get())) {
        fail("cannot write");
    }
    if (std::fclose(file_.release()) != 0) {
        fail("cannot write");
    }
    done_ = true;
}

void ReplacingFile::keep() {
    // What is in the buffer belongs to the content: the next attempt goes on after it.
    try {
        flush();
    } catch (const std::system_error&) {
        return;  // the file is removed: an attempt that cannot be taken up starts over
    }
    file_.reset();
    done_ = true;
}

void ReplacingFile::flush() {
    if (buffer_.empty()) {
        return;
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
        fail("cannot write");
    }
    buffer_.clear();
}

void ReplacingFile::fail(const char* what) const {
    throw std::system_error(errno, std::generic_category(), std::string(what) + " " + target_);
}
