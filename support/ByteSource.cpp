/*
 * Two byte sources that wrap another source. FollowedSource drains its first source, drops it at
 * the first 0, and then serves its string from an offset. WindowSource discards `skip` bytes on
 * its first read and then never asks its source for more than `left_` bytes. It throws HttpError
 * when the source ends before the window does. A window from atMost may end early instead, and
 * throws only when bytes follow its last one.
 */
#include "support/ByteSource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "support/Transfer.h"

FollowedSource::FollowedSource(std::unique_ptr<ByteSource> first, std::string then)
    : first_(std::move(first)), then_(std::move(then)) {}

std::size_t FollowedSource::read(char* buffer, std::size_t size) {
    if (first_) {
        if (const std::size_t count = first_->read(buffer, size)) {
            return count;
        }
        // Dropped at its first 0, so later reads never ask the finished source again.
        first_.reset();
    }
    // `at_` only grows by counts capped at the bytes left, so this never underflows and gives 0
    // once the string is served.
    const std::size_t count = std::min(size, then_.size() - at_);
    std::memcpy(buffer, then_.data() + at_, count);
    at_ += count;
    return count;
}

WindowSource::WindowSource(std::unique_ptr<ByteSource> source, std::int64_t skip,
                           std::int64_t count, std::string what)
    : source_(std::move(source)),
      skip_(skip),
      left_(count),
      count_(count),
      what_(std::move(what)) {}

std::unique_ptr<WindowSource> WindowSource::atMost(std::unique_ptr<ByteSource> source,
                                                   std::int64_t count, std::string beyond) {
    auto window = std::make_unique<WindowSource>(std::move(source), 0, count, std::string());
    window->beyond_ = std::move(beyond);
    return window;
}

std::size_t WindowSource::read(char* buffer, std::size_t size) {
    const auto ended = [this] {
        return HttpError(what_ + ": the transfer ended " + std::to_string(left_) +
                             " bytes before " + "the end of the " + std::to_string(count_) +
                             " bytes asked for",
                         true);
    };
    std::array<char, std::size_t{64} * 1024> dropped{};
    // Runs at the start of every read, even one of size 0, in chunks of at most 64 KiB; a skip of
    // 100000 reads 65536, then 34464.
    while (skip_ > 0) {
        const auto want =
            static_cast<std::size_t>(std::min(skip_, static_cast<std::int64_t>(dropped.size())));
        const std::size_t count = source_->read(dropped.data(), want);
        if (count == 0) {
            throw ended();
        }
        skip_ -= static_cast<std::int64_t>(count);
    }
    if (size == 0) {
        return 0;
    }
    if (left_ == 0) {
        // One byte tells whether the source goes on.
        if (!beyond_.empty() && source_->read(dropped.data(), 1) > 0) {
            throw HttpError(beyond_);
        }
        return 0;
    }
    const std::size_t want = std::min(static_cast<std::size_t>(left_), size);
    const std::size_t count = source_->read(buffer, want);
    // An atMost window may end short of `count`; it returns 0 and leaves `left_` as it is.
    if (count == 0 && beyond_.empty()) {
        throw ended();
    }
    left_ -= static_cast<std::int64_t>(count);
    return count;
}
