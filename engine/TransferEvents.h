/*
 * Declares the DownloadProgress adapter that turns download callbacks into run events for one
 * transfer kind and file.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/RunEvent.h"
#include "support/Download.h"

class RunContext;

/// Tells a run how one transfer goes, as its events.
class TransferEvents : public DownloadProgress {
  public:
    TransferEvents(RunContext& run, RunEvents::Transfer kind, std::string file);

    void started() override;
    void advanced(std::int64_t total, std::int64_t length, int percent) override;
    void finished(std::int64_t total) override;

  private:
    // Held by reference, so the run must outlive this object.
    RunContext& run_;
    RunEvents::Transfer kind_;
    std::string file_;
};
