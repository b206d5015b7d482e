#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Sha256Stream.h"

/// SHA-256 of a stream, computed beside the thread that feeds it: bytes are gathered in chunks,
/// and once the stream outgrows its first chunk a thread of its own hashes each full chunk while
/// the feeder goes on writing. A stream shorter than a chunk is hashed by the feeder, and starts
/// no thread.
class PipelinedSha256 {
  public:
    PipelinedSha256();
    /// Stops the thread; what it was given and not yet hashed is dropped.
    ~PipelinedSha256();
    PipelinedSha256(const PipelinedSha256&) = delete;
    PipelinedSha256& operator=(const PipelinedSha256&) = delete;

    void update(const void* data, std::size_t size);
    /// The number of bytes fed so far.
    std::int64_t size() const { return size_; }
    /// The digest of everything fed so far, once the thread has hashed what it was given; the
    /// stream can go on being fed afterwards.
    Sha256Digest digest();

  private:
    void handOver();
    void waitUntilIdle();
    void hashHandedChunks(const std::stop_token& stop);

    // The thread hashes into stream_ while a chunk is pending; the feeder only once it is not.
    Sha256Stream stream_;
    std::vector<char> chunk_;
    std::vector<char> handed_;
    bool pending_ = false;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::int64_t size_ = 0;
    // Last, so that it ends before the members that it uses.
    std::jthread hasher_;
};
