#pragma once

#include <mutex>
#include <optional>

/// A short-lived finding that the threads of the process share, behind a lock. It is kept for
/// the process, not per thread: with the Windows toolchain, a thread's own objects that free
/// memory when the thread ends corrupt the heap.
template <class Value>
struct SharedCache {
    std::mutex mutex;
    std::optional<Value> value;
};
