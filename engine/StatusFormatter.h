#pragma once

#include <optional>
#include <string>

#include "engine/RunEvent.h"

class TextArea;

/// Writes the status console and the install-notes area from a run's events: each event
/// becomes the lines the program has always shown for that step, and a server file's progress
/// rewrites the console's last line in place.
class StatusFormatter {
  public:
    StatusFormatter(TextArea& status, TextArea& notes);

    void apply(const RunEvent& event);

  private:
    void append(const std::string& text);
    /// Replaces the console's last line; a failure is described in the error log and the line
    /// stays as it was.
    void replaceLastLine(const std::string& text);

    TextArea& status_;
    TextArea& notes_;
};

/// What the progress bar shows: a value from 0 to 100, or that work goes on, and the text on
/// the bar (none: its percentage), with the local path it names, if any.
struct BarState {
    bool busy = false;
    int value = 0;
    std::optional<std::string> text;
    std::string file;

    bool operator==(const BarState&) const = default;
};

/// Brings the bar to its state after `event`: a section's transfers and archive entries drive
/// it, and the end of the installation fills it with how it went. Other events leave it as it
/// is.
void advanceBar(BarState& bar, const RunEvent& event);
