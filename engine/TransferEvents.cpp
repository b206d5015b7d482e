/*
 * Forwards each download callback to the run as a transfer event that carries the kind and file
 * name fixed at construction.
 */
#include "engine/TransferEvents.h"

#include <utility>

#include "engine/RunContext.h"

TransferEvents::TransferEvents(RunContext& run, RunEvents::Transfer kind, std::string file)
    : run_(run), kind_(kind), file_(std::move(file)) {}

void TransferEvents::started() {
    run_.notify(RunEvents::TransferStarted{kind_, file_, -1});
}

void TransferEvents::advanced(std::int64_t total, std::int64_t length, int percent) {
    // Total, length and percent pass through unchanged.
    run_.notify(RunEvents::TransferProgress{kind_, file_, total, length, percent});
}

void TransferEvents::finished(std::int64_t total) {
    run_.notify(RunEvents::TransferDone{kind_, file_, total});
}
