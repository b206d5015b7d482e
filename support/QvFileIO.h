#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/FileHandle.h"

/// Line-by-line reading and writing of one local text file in the program's code page, through
/// separate reading and writing handles, each with its own position.
///
/// Nothing is reported to the caller: a missing, empty or unreadable file shows only as an absent
/// read. Paths and texts are UTF-8; the file holds Windows-1252.
class QvFileIO {
  public:
    /// Opens the file for reading at its start, creating it empty when it does not exist. No
    /// writer is opened, so the file is never emptied here.
    explicit QvFileIO(std::string filename);
    /// The same; `append` decides whether an opened writer keeps the existing content.
    QvFileIO(std::string filename, bool append);
    virtual ~QvFileIO();
    QvFileIO(const QvFileIO&) = delete;
    QvFileIO& operator=(const QvFileIO&) = delete;

    /// Closes an open writer for good: later lines are discarded until `restartWriting`.
    virtual void finishWriting();
    /// Whether anything but white space remains after the reading position, which stays put.
    virtual bool hasNext();
    /// The rest of the current line, trimmed of control characters and blanks; none once only
    /// white space remains.
    virtual std::optional<std::string> readFromFile();
    /// Line `n` (1 is the first; lower counts as 1) read from the start, untrimmed. Reading then
    /// goes on after it.
    virtual std::optional<std::string> readLine(std::int32_t n);
    /// Opens a fresh writer in place of the current one, whatever its state.
    virtual void restartWriting();
    /// Restarts reading at the start of the file.
    virtual void returnToStart();
    /// Writes `text` and CR LF, flushed at once, opening the writer first if there is none.
    virtual void writeToFile(std::string_view text);
    /// Writes a bare CR LF.
    virtual void writeToFile();

    /// Whether the last line given to this object's own `writeToFile` was discarded: no writer
    /// could be opened, the writer is closed, or the write failed. A subclass that keeps its
    /// lines elsewhere says so itself.
    bool lastWriteFailed() const { return lastWriteFailed_; }
    /// The byte offset of the reading position: where the next line read starts.
    std::int64_t position() const;
    /// Restarts reading at `offset`, a position taken before, on a fresh reading handle; false
    /// when the file cannot be opened again (reading then goes on as it stood).
    bool returnTo(std::int64_t offset);
    /// Moves the reading position to `offset`, a position taken before, on the handle held:
    /// what was read of the file around it is used again.
    void moveTo(std::int64_t offset);
    /// Lets go of the reading handle and its buffers. The reading position is kept: the next
    /// read opens the file again and goes on from there.
    void closeReader();
    const std::string& filename() const { return filename_; }

  protected:
    /// A file object over no file, for a subclass that keeps its lines elsewhere: it reads
    /// nothing and writes nowhere.
    QvFileIO();

  private:
    enum class WriterState { none, open, closed };
    class LineScanner;

    /// Opens a fresh reading handle positioned at `offset`; 0 or the error number.
    int openReader(std::int64_t offset = 0);
    /// Whether there is a reader, reopening a closed one first.
    bool reader();
    FileHandle openWriter() const;
    // Consumes the rest of the current line; a cut is reported only for a line that is returned.
    std::string takeLine(bool reportCut);

    FileHandle output_;
    WriterState outputState_ = WriterState::none;
    FileHandle file_;
    std::unique_ptr<LineScanner> input_;
    // Where reading stood when `closeReader` let go of the reader; none while it is open.
    std::optional<std::int64_t> closedAt_;
    std::string filename_;
    bool append_ = false;
    bool lastWriteFailed_ = false;
};
