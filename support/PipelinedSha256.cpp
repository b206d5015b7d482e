#include "support/PipelinedSha256.h"

#include <algorithm>
#include <utility>

namespace {

// Large enough that handing a chunk over costs next to nothing against hashing it, small enough
// that little of a file of a few hundred KiB is left for the feeder to hash at its end.
constexpr std::size_t chunkBytes = std::size_t{64} << 10;

}  // namespace

PipelinedSha256::PipelinedSha256() {
    chunk_.reserve(chunkBytes);
}

PipelinedSha256::~PipelinedSha256() = default;

void PipelinedSha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    size_ += static_cast<std::int64_t>(size);
    while (size > 0) {
        const std::size_t part = std::min(size, chunkBytes - chunk_.size());
        chunk_.insert(chunk_.end(), bytes, bytes + part);
        bytes += part;
        size -= part;
        if (chunk_.size() == chunkBytes) {
            handOver();
        }
    }
}

Sha256Digest PipelinedSha256::digest() {
    waitUntilIdle();
    stream_.update(chunk_.data(), chunk_.size());
    chunk_.clear();
    return stream_.digest();
}

void PipelinedSha256::handOver() {
    if (!hasher_.joinable()) {
        handed_.reserve(chunkBytes);
        hasher_ = std::jthread([this](const std::stop_token& stop) { hashHandedChunks(stop); });
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        std::swap(chunk_, handed_);
        pending_ = true;
    }
    changed_.notify_all();
    chunk_.clear();
}

void PipelinedSha256::waitUntilIdle() {
    if (hasher_.joinable()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
    }
}

void PipelinedSha256::hashHandedChunks(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return pending_; })) {
        lock.unlock();
        stream_.update(handed_.data(), handed_.size());
        lock.lock();
        pending_ = false;
        changed_.notify_all();
    }
}
