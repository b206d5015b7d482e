#pragma once

#include <QObject>
#include <atomic>
#include <functional>

/// Brings one view up to date with state that other threads change, at the screen's pace: the
/// first change after a quiet spell is shown through the GUI thread's queue, behind what was
/// posted before it; the changes that follow within a frame are shown together when it ends.
/// However many changes a worker makes, the GUI thread updates the view about ten times a
/// second, and the worker posts no more often than that. All displays share one frame clock, so
/// the views that change together are updated and painted together.
class PacedDisplay : public QObject {
    Q_OBJECT

  public:
    /// `show` runs on the GUI thread; it brings the view up to date and says whether anything
    /// changed.
    PacedDisplay(QObject* parent, std::function<bool()> show);
    ~PacedDisplay() override;
    PacedDisplay(const PacedDisplay&) = delete;
    PacedDisplay& operator=(const PacedDisplay&) = delete;

    /// From any thread: the state has changed since the view last looked.
    void request();
    /// On the GUI thread: brings the view up to date now.
    void showNow();
    /// On the GUI thread: brings every paced view up to date, so that a change that the GUI
    /// thread applies at once never overtakes what a worker changed before it.
    static void showAll();

  private:
    /// Ends the frame of every display in one, showing what changed during it.
    static void endFrames();

    std::function<bool()> show_;
    // While a frame runs, changes wait for its end; otherwise the first one posts a call.
    std::atomic<bool> inFrame_{false};
    std::atomic<bool> posted_{false};
};
