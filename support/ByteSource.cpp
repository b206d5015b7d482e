#include "support/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

FollowedSource::FollowedSource(std::unique_ptr<ByteSource> first, std::string then)
    : first_(std::move(first)), then_(std::move(then)) {}

std::size_t FollowedSource::read(char* buffer, std::size_t size) {
    if (first_) {
        if (const std::size_t count = first_->read(buffer, size)) {
            return count;
        }
        first_.reset();
    }
    const std::size_t count = std::min(size, then_.size() - at_);
    std::memcpy(buffer, then_.data() + at_, count);
    at_ += count;
    return count;
}
