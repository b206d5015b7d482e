#pragma once

#include <cstdint>

#include "support/Download.h"

/// The progress of a download that nobody watches.
class QuietProgress : public DownloadProgress {
  public:
    void advanced(std::int64_t /*total*/, std::int64_t /*length*/, int /*percent*/) override {}
    void finished(std::int64_t /*total*/) override {}
};
