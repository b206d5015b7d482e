#include "support/QvFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

#include "support/CodePage.h"
#include "support/ErrorLog.h"

namespace {

// The files can come from the network, so memory stays bounded whatever they hold: they are read
// in chunks, and a longer line is cut.
constexpr std::size_t chunkSize = std::size_t{64} * 1024;
constexpr std::size_t lineLimit = std::size_t{1024} * 1024;

// White space in Windows-1252: the Unicode separators have no byte there, and 0xA0 is a no-break
// space.
bool isWhiteSpace(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20);
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// What trimming removes: every control character and the space.
bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Reads from an absolute offset, so that a look-ahead and the buffer refills can share the
// handle. A read error counts as the end of the file: the caller sees only an absent line.
std::size_t readAt(std::FILE* file, std::int64_t offset, char* into, std::size_t size) {
#ifdef _WIN32
    const bool moved = _fseeki64(file, offset, SEEK_SET) == 0;
#else
    const bool moved = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    return moved ? std::fread(into, 1, size, file) : 0;
}

}  // namespace

/// The reading position over the reading handle, with a buffer of one chunk.
class QvFileIO::LineScanner {
  public:
    LineScanner() : buffer_(chunkSize) {}

    /// Starts again at byte `offset` of `file`, which the caller owns.
    void restart(std::FILE* file, std::int64_t offset) {
        file_ = file;
        start_ = offset;
        next_ = 0;
        end_ = 0;
        blankEnd_ = offset;
        nonBlankThere_ = false;
    }

    /// Moves to byte `offset`, keeping the buffer when it holds that byte.
    void moveTo(std::int64_t offset) {
        if (offset < start_ || offset > start_ + static_cast<std::int64_t>(end_)) {
            restart(file_, offset);
            return;
        }
        next_ = static_cast<std::size_t>(offset - start_);
        blankEnd_ = offset;
        nonBlankThere_ = false;
    }

    std::int64_t position() const { return start_ + static_cast<std::int64_t>(next_); }

    bool hasNext();

    /// Consumes the rest of the current line and its terminator; returns the line without it.
    /// Sets `cut` when the line was longer than the limit and its rest was skipped.
    std::string takeLine(bool& cut);

  private:
    // Once the buffer is used up: reads the chunk that follows it. False at the end of the file.
    bool fill();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::vector<char> lookAhead_;  // allocated the first time hasNext looks past the buffer
    std::int64_t start_ = 0;       // the file offset of buffer_[0]
    std::size_t next_ = 0;         // the reading position in buffer_
    std::size_t end_ = 0;          // the bytes that buffer_ holds
    // What hasNext learnt: the bytes from the reading position up to blankEnd_ are white space,
    // and with nonBlankThere_ the byte at blankEnd_ is not. Asking again over the same blank run,
    // or after a blank line of it is consumed, then costs nothing.
    std::int64_t blankEnd_ = 0;
    bool nonBlankThere_ = false;
};

bool QvFileIO::LineScanner::fill() {
    start_ += static_cast<std::int64_t>(end_);
    next_ = 0;
    end_ = readAt(file_, start_, buffer_.data(), buffer_.size());
    return end_ > 0;
}

bool QvFileIO::LineScanner::hasNext() {
    if (blankEnd_ < position()) {
        blankEnd_ = position();
        nonBlankThere_ = false;
    }
    if (nonBlankThere_) {
        return true;
    }
    if (next_ == end_) {
        fill();
    }
    const std::int64_t bufferEnd = start_ + static_cast<std::int64_t>(end_);
    for (; blankEnd_ < bufferEnd; ++blankEnd_) {
        if (!isWhiteSpace(buffer_[static_cast<std::size_t>(blankEnd_ - start_)])) {
            return nonBlankThere_ = true;
        }
    }
    // The rest of the buffer is blank. Look further without keeping what is read, so that a long
    // blank run costs no memory; the buffer's own refills read it again when it is consumed.
    if (lookAhead_.empty()) {
        lookAhead_.resize(chunkSize);
    }
    while (const std::size_t got = readAt(file_, blankEnd_, lookAhead_.data(), lookAhead_.size())) {
        const auto begin = lookAhead_.begin();
        const auto found =
            std::find_if_not(begin, begin + static_cast<std::ptrdiff_t>(got), isWhiteSpace);
        blankEnd_ += found - begin;
        if (found != begin + static_cast<std::ptrdiff_t>(got)) {
            return nonBlankThere_ = true;
        }
    }
    return false;
}

std::string QvFileIO::LineScanner::takeLine(bool& cut) {
    std::string line;
    cut = false;
    while (next_ < end_ || fill()) {
        const char* from = buffer_.data() + next_;
        const char* to = buffer_.data() + end_;
        const char* stop = std::find_if(from, to, isLineEnd);
        const auto length = static_cast<std::size_t>(stop - from);
        const std::size_t room = lineLimit - line.size();
        cut = cut || length > room;
        line.append(from, std::min(length, room));
        next_ += length;
        if (stop != to) {
            const char terminator = *stop;
            ++next_;
            // The LF of a CR LF may begin the next chunk.
            if (terminator == '\r' && (next_ < end_ || fill()) && buffer_[next_] == '\n') {
                ++next_;
            }
            break;
        }
    }
    return line;
}

QvFileIO::QvFileIO(std::string filename) : QvFileIO(std::move(filename), false) {}

QvFileIO::QvFileIO(std::string filename, bool append)
    : input_(std::make_unique<LineScanner>()), filename_(std::move(filename)), append_(append) {
    int error = openReader();
    if (error == ENOENT) {
        // "ab" creates the file without emptying one that appeared in the meantime.
        error = openFile(filename_, "ab") ? openReader() : errno;
    }
    if (error != 0) {
        const std::system_error failure(error, std::generic_category(),
                                        "cannot open " + filename_ + " for reading");
        logFailure(failure);
    }
}

QvFileIO::QvFileIO() : outputState_(WriterState::closed), input_(std::make_unique<LineScanner>()) {}

QvFileIO::~QvFileIO() = default;

int QvFileIO::openReader(std::int64_t offset) {
    FileHandle fresh = openFile(filename_, "rb");
    if (!fresh) {
        return errno != 0 ? errno : EIO;
    }
    file_ = std::move(fresh);
    if (!input_) {
        input_ = std::make_unique<LineScanner>();
    }
    input_->restart(file_.get(), offset);
    closedAt_.reset();
    return 0;
}

bool QvFileIO::reader() {
    if (!file_ && closedAt_) {
        openReader(*closedAt_);
    }
    return file_ != nullptr;
}

FileHandle QvFileIO::openWriter() const {
    return openFile(filename_, append_ ? "ab" : "wb");
}

std::string QvFileIO::takeLine(bool reportCut) {
    bool cut = false;
    std::string line = input_->takeLine(cut);
    if (cut && reportCut) {
        logFailure("Line too long", "a line of " + filename_ + " is longer than " +
                                        std::to_string(lineLimit) +
                                        " bytes; only its beginning is read");
    }
    return line;
}

void QvFileIO::finishWriting() {
    if (outputState_ == WriterState::open) {
        output_.reset();
        outputState_ = WriterState::closed;
    }
}

bool QvFileIO::hasNext() {
    return reader() && input_->hasNext();
}

std::optional<std::string> QvFileIO::readFromFile() {
    if (!hasNext()) {
        return std::nullopt;
    }
    const std::string line = takeLine(true);
    std::string_view text = line;
    while (!text.empty() && isBlankOrControl(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankOrControl(text.back())) {
        text.remove_suffix(1);
    }
    return fromCodePage(text);
}

std::optional<std::string> QvFileIO::readLine(std::int32_t n) {
    returnToStart();
    // Once only white space remains, the skipping rounds left would do nothing.
    for (std::int32_t i = 1; i < n && hasNext(); ++i) {
        takeLine(false);
    }
    if (!hasNext()) {
        return std::nullopt;
    }
    return fromCodePage(takeLine(true));
}

void QvFileIO::restartWriting() {
    // The new writer opens before the old one goes, so that a failed open keeps the old one.
    if (FileHandle fresh = openWriter()) {
        output_ = std::move(fresh);
        outputState_ = WriterState::open;
    }
}

void QvFileIO::returnToStart() {
    // When the file cannot be opened again (removed or locked since), reading goes on over the
    // handle already held, from where it stands: the callers reopen only files they have just
    // written, so this is not worth a message.
    openReader();
}

void QvFileIO::writeToFile(std::string_view text) {
    lastWriteFailed_ = true;
    if (outputState_ == WriterState::none) {
        output_ = openWriter();
        if (!output_) {
            return;  // still none: the next line tries again
        }
        outputState_ = WriterState::open;
    }
    if (outputState_ == WriterState::closed) {
        return;
    }
    const std::string bytes = toCodePage(text) + "\r\n";
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), output_.get()) == bytes.size();
    lastWriteFailed_ = std::fflush(output_.get()) != 0 || !written;
}

std::int64_t QvFileIO::position() const {
    if (closedAt_) {
        return *closedAt_;
    }
    return file_ ? input_->position() : 0;
}

bool QvFileIO::returnTo(std::int64_t offset) {
    return openReader(offset) == 0;
}

void QvFileIO::moveTo(std::int64_t offset) {
    if (reader()) {
        input_->moveTo(offset);
    }
}

void QvFileIO::closeReader() {
    if (file_) {
        closedAt_ = input_->position();
        file_.reset();
        input_.reset();
    }
}

void QvFileIO::writeToFile() {
    writeToFile(std::string_view());
}
