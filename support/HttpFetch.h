#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

/// A transfer that failed: a bad address, a server out of reach, an error response, a broken
/// or stalled transfer, or a body larger than the caller allows.
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Sets libcurl up for the process; one instance lives in the entry routine, made before any
/// other thread starts.
class CurlGlobal {
  public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

/// Fetches a whole resource into memory. Throws HttpError when the transfer fails or the body
/// would exceed maxBytes.
std::string fetchToMemory(const std::string& url, std::size_t maxBytes);
