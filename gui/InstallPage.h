#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "app/RunProgress.h"
#include "gui/InstallerPage.h"

/// The installation: the status console on the page, and the run that rebuilds the
/// installed-versions file and applies every section, on a worker thread of the page's own.
class InstallPage final : public InstallerPage {
  public:
    InstallPage();
    /// Waits for a run that is still going on (see `waitForRun`).
    ~InstallPage() override;

    /// Leaves Exit as the only way out until the run has finished, and Next alone afterwards.
    /// The first activation starts the run; there is only one per program start.
    void activatePage() override;
    /// Blocks until the run has ended; returns at once when none was started. For tests and
    /// for teardown (the program itself ends with Exit, around a run that may still go on).
    /// Call it on the GUI thread: the worker only posts to that thread and never waits for it,
    /// and what it posted is applied when the thread next handles its events.
    void waitForRun();

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    friend class InstallRunner;

    /// The run itself, on the worker thread.
    void install();
    /// The bar after the run: full, with whether every section went well.
    static void showFinished(bool failed);

    // Where the run stands, for the line beside the progress bar.
    RunProgress progress_;
    std::thread worker_;
    bool started_ = false;
    std::atomic<bool> finished_{false};
};

/// The task of the installation's worker thread: the run of the page that made it.
class InstallRunner {
  public:
    explicit InstallRunner(InstallPage* page) : page_(page) {}

    void run();

  private:
    InstallPage* page_;
};
