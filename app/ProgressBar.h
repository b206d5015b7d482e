#pragma once

#include <string>

/// The wizard's progress bar as the downloads and the archive extraction drive it. Every
/// operation may be called from any thread; changes made off the GUI thread are applied there,
/// in the order they were made.
class ProgressBar {
  public:
    ProgressBar() = default;
    virtual ~ProgressBar() = default;
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    /// Switches between a bar that shows a value and one that only shows that work goes on.
    virtual void setIndeterminate(bool on) = 0;
    virtual void setMinimum(int minimum) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
    /// Replaces the percentage drawn on the bar by the given text.
    virtual void setText(const std::string& text) = 0;
};
