#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/RunEvent.h"

/// `text` (UTF-8) as a JSON string, quotes included; a byte that is not valid UTF-8 becomes
/// U+FFFD, so that the line stays valid JSON whatever a server named.
std::string jsonString(std::string_view text);

/// The run's events as JSON, one object a line, for a launcher to follow and draw its own bars.
/// Every object has "event" (its kind, such as "transfer_progress") and the event's fields in
/// snake case; transfers carry "done" and "total" bytes. A section's name read from its file
/// is a trace of the reading, no step of the run, and is left out.
class JsonEvents : public RunObserver {
  public:
    /// Writes to `out`, a line at a time, flushed.
    explicit JsonEvents(std::FILE* out);

    void notify(const RunEvent& event) override;
    /// Writes one line of its own: a JSON object.
    void write(const std::string& object);

    /// The JSON object of `event`; empty for one that is left out.
    static std::string objectOf(const RunEvent& event);

  private:
    std::FILE* out_;
};
