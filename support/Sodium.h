#pragma once

#include <sodium.h>

#include <stdexcept>

/// Makes sure libsodium is initialised before the first use of its functions: it picks its
/// implementations once, and is safe to ask from any thread.
inline void requireSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}
