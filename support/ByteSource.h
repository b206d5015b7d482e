#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// Bytes read in order from somewhere: a transfer, or memory.
class ByteSource {
  public:
    ByteSource() = default;
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    /// Reads up to `size` bytes; 0 at the end. Throws HttpError when the bytes' transfer fails.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

/// The bytes of a source (none for no source), then bytes held in memory.
class FollowedSource : public ByteSource {
  public:
    FollowedSource(std::unique_ptr<ByteSource> first, std::string then);

    std::size_t read(char* buffer, std::size_t size) override;

  private:
    std::unique_ptr<ByteSource> first_;
    std::string then_;
    std::size_t at_ = 0;
};

/// Bytes `skip` to `skip` + `count` of a source: what comes before is read and dropped, and
/// nothing after them is read. Throws HttpError, naming `what`, when the source ends first.
class WindowSource : public ByteSource {
  public:
    WindowSource(std::unique_ptr<ByteSource> source, std::int64_t skip, std::int64_t count,
                 std::string what);
    /// At most the first `count` bytes of `source`, which may end sooner: reading on after
    /// them throws HttpError with the message `beyond` when the source holds more.
    static std::unique_ptr<WindowSource> atMost(std::unique_ptr<ByteSource> source,
                                                std::int64_t count, std::string beyond);

    std::size_t read(char* buffer, std::size_t size) override;

  private:
    std::unique_ptr<ByteSource> source_;
    std::int64_t skip_;
    std::int64_t left_;
    std::int64_t count_;
    std::string what_;
    // Empty for a window whose bytes must all be there.
    std::string beyond_;
};
