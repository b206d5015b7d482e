#pragma once

#include <memory>

#include "engine/RunContext.h"
#include "gui/InstallerPage.h"

class BackgroundTask;
class LogView;
class QLabel;

/// The installation: the status console on the page, and the run's installation of the chosen
/// sections, in the background. At the end of a run in which sections failed, the page says
/// under the console which, and why, in plain words.
class InstallPage final : public InstallerPage {
  public:
    InstallPage();
    /// Waits for a run that is still going on (see `waitForRun`).
    ~InstallPage() override;

    /// Links the page to its frame; the console shows the run's status text from now on.
    void GUI(InstallerGUI* gui) override;
    using InstallerPage::GUI;
    /// Leaves Exit as the only way out until the run has finished, and Next alone afterwards.
    /// The first activation starts the run; there is only one per program start.
    void activatePage() override;
    void runChanged() override;
    /// Blocks until the run has ended; returns at once when none was started. For tests and
    /// for teardown (the program itself ends with Exit, around a run that may still go on).
    /// What the run left for the GUI thread is applied when that thread next handles its events.
    void waitForRun();

  protected:
    std::unique_ptr<QWidget> createPage() override;

  private:
    friend class InstallRunner;

    /// The run itself, on the worker thread.
    void install();
    /// Lists the sections that failed, if any, under the console.
    void showFailures();

    LogView* console_ = nullptr;
    QLabel* failures_ = nullptr;
    // How the run went: written by the worker, read on the GUI thread once it has ended.
    RunOutcome outcome_;
    bool started_ = false;
    bool finished_ = false;
    std::unique_ptr<BackgroundTask> worker_;
};

/// The task of the installation's worker thread: the run of the page that made it.
class InstallRunner {
  public:
    explicit InstallRunner(InstallPage* page) : page_(page) {}

    void run();

  private:
    InstallPage* page_;
};
