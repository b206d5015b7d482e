#pragma once

#include <cstddef>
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
