#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/WizardFrame.h"
#include "gui/BackgroundTask.h"
#include "gui/InstallerPage.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;
class FrameWindow;
class LabelledProgressBar;
class ProgressBarFacade;
class RunProgress;
class RunStatusLabel;

/// The wizard frame: the main window with its banners, one page shown at a time, and the
/// navigation bar (progress bar over the row of credit label, Prev, Next and Exit).
///
/// Prev and Next are enabled as the pages ask, except while a page's work runs in the
/// background: the frame keeps both disabled until it ends, so that events keep their order.
class InstallerGUI : public QObject, public WizardFrame {
    Q_OBJECT

  public:
    /// Links every page to the frame, builds the window, activates the first page and shows
    /// the window. The pages are kept in the given order, which is the wizard's. The banners
    /// are fetched in the background and fill their places when they arrive.
    explicit InstallerGUI(std::vector<std::unique_ptr<InstallerPage>> pages);
    /// Waits for the background work, which may still use the pages.
    ~InstallerGUI() override;

    /// The navigation: "next", "prev" or "exit", as the buttons deliver them.
    void actionPerformed(const std::string& command);
    /// Appends a page and its card; the page is neither linked nor activated.
    void addPage(std::unique_ptr<InstallerPage> page);

    void enableExit(bool on) override;
    void enableNext(bool on) override;
    void enablePrev(bool on) override;
    void refresh() override;

    /// The first page of exactly the kind Kind, or none.
    template <class Kind>
    Kind* getPage() const {
        for (const auto& page : pages_) {
            if (typeid(*page) == typeid(Kind)) {
                return static_cast<Kind*>(page.get());
            }
        }
        return nullptr;
    }

    /// A press of Next or Prev: nothing while the button is disabled, otherwise the navigation
    /// runs before the call returns.
    void goNext();
    void goPrev();

    /// Runs the current page's activation work off the GUI thread, with Prev and Next kept
    /// disabled; what the work returns runs on the GUI thread when it is done. A failure of the
    /// work is described in the error log, and the buttons then stay as the page set them.
    void runPageWork(BackgroundTask::Work work);
    /// Whether a page's work is under way.
    bool pageWorking() const;
    /// Shows beside the progress bar where the installation run stands, from now on.
    void watchRun(RunProgress& progress);
    /// Whether a banner is still being fetched.
    bool bannersLoading() const;

    /// The main window.
    QWidget* frame() const;

  private:
    void createNav();
    void createPageDisplay();
    void addBanners();
    QPushButton* makeButton(const QString& label, const std::string& command);
    QLabel* makeBanner(const std::string& location, const char* image);
    void showCurrentCard();
    void endPageWork();
    /// Gives each button the state its page asked for, Prev and Next disabled while a page
    /// works. Focus on a button that goes off moves to Next or into the page, never to Exit.
    void applyButtons();
    QWidget* firstControlOfPage() const;

    // Declared before the pages so that the pages, which own their panels, go first.
    std::unique_ptr<FrameWindow> frame_;
    std::vector<std::unique_ptr<InstallerPage>> pages_;
    int pagenum_ = 0;
    QWidget* nav_ = nullptr;
    QStackedWidget* pagedisplay_ = nullptr;
    LabelledProgressBar* downloadprogress_ = nullptr;
    ProgressBarFacade* progress_ = nullptr;
    RunStatusLabel* runStatus_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* exit_ = nullptr;
    // Set while a refresh posted from another thread waits in the queue.
    std::atomic<bool> refreshQueued_{false};
    // What the pages asked for; the buttons show it unless a page's work runs.
    bool prevWanted_ = true;
    bool nextWanted_ = true;
    bool exitWanted_ = true;
    bool pageWorking_ = false;
    // Where the focus went when Next went off for a page's work: it comes back afterwards.
    QPointer<QWidget> focusParkedFromNext_;
    // Last, so that they end before the pages and widgets they hand their results to.
    std::vector<std::unique_ptr<BackgroundTask>> banners_;
    std::unique_ptr<BackgroundTask> pageWork_;
};
