#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/RunEvent.h"
#include "engine/StatusFormatter.h"
#include "gui/BackgroundTask.h"
#include "gui/InstallerPage.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
class EventChannel;
struct RunBatch;
class FrameWindow;
class LabelledProgressBar;
class RunContext;
class RunStatusLabel;
struct PlanTotal;

/// The wizard frame: the main window with its banners, one page shown at a time, and the
/// navigation bar (progress bar over the row of credit label, Prev, Next and Exit).
///
/// Prev and Next are enabled as the pages ask, except while a page's work runs in the
/// background: the frame keeps both disabled until it ends, so that events keep their order.
/// The pages' work is the run's (`run`); its events reach the window through one channel,
/// and the frame shows them on the bar and hands them to the pages.
class InstallerGUI : public QObject {
    Q_OBJECT

  public:
    /// Links every page to the frame, builds the window, activates the first page and shows
    /// the window. The pages are kept in the given order, which is the wizard's; they work
    /// with `run`, which outlives the frame. The banners are fetched in the background and
    /// fill their places when they arrive.
    InstallerGUI(std::vector<std::unique_ptr<InstallerPage>> pages, RunContext& run);
    /// Waits for the background work, which may still use the pages.
    ~InstallerGUI() override;

    /// The navigation: "next", "prev" or "exit", as the buttons deliver them.
    void actionPerformed(const std::string& command);
    /// Appends a page and its card; the page is neither linked nor activated.
    void addPage(std::unique_ptr<InstallerPage> page);

    void enableExit(bool on);
    /// Gives Next the keyboard focus when it is enabled; whether it did.
    bool focusNext();
    void enableNext(bool on);
    void enablePrev(bool on);
    /// Shows the current page's card again, without activating the page.
    void refresh();

    /// The run that the pages work with.
    RunContext& run() const { return run_; }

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
    /// disabled; what the work returns runs on the GUI thread when it is done, and may start the
    /// next work. A failure of the work is described in the error log, and the buttons then stay
    /// as the page set them. Work that lasts more than a second is shown as a wait for the server.
    void runPageWork(BackgroundTask::Work work);
    /// Whether a page's work is under way.
    bool pageWorking() const;
    /// Shows what the run has told so far, at once rather than at the end of the frame.
    void showRunEvents();
    /// What the installation is to do, for the line beside the bar to measure it against.
    void planRun(const PlanTotal& total);
    /// Whether a banner is still being fetched.
    bool bannersLoading() const;
    /// Fetches the banners in the background; each fills its place when it arrives. Done at
    /// start, or in a signed build once the release is checked.
    void loadBanners();

    /// The main window.
    QWidget* frame() const;
    /// Puts the Tab order right after a page's controls changed: the page's controls, then
    /// Prev, Next and Exit.
    void orderTabs();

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
    /// Shows a batch of the run's events; whether anything changed on the screen.
    bool takeRunEvents(const RunBatch& batch);
    void showBar(const BarState& bar);
    /// Says that the page waits for the server, with the bar busy, or stops saying so.
    void showWaiting(bool waiting);

    RunContext& run_;
    // Declared before the pages so that the pages, which own their panels, go first.
    std::unique_ptr<FrameWindow> frame_;
    std::vector<std::unique_ptr<InstallerPage>> pages_;
    int pagenum_ = 0;
    QWidget* nav_ = nullptr;
    QStackedWidget* pagedisplay_ = nullptr;
    LabelledProgressBar* downloadprogress_ = nullptr;
    RunStatusLabel* runStatus_ = nullptr;
    EventChannel* events_ = nullptr;
    // The bar as the run's events have set it, and whether the bar still shows the progress of
    // the frame before: a busy spell shows only once it outlasts a frame, so that a run of small
    // files shows their progress rather than a busy indicator that starts and stops for each.
    BarState bar_;
    bool holdingProgress_ = false;
    QPushButton* next_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* exit_ = nullptr;
    // What the pages asked for; the buttons show it unless a page's work runs.
    bool prevWanted_ = true;
    bool nextWanted_ = true;
    bool exitWanted_ = true;
    bool pageWorking_ = false;
    // Counts the pages' works, so that the end of one that started another leaves it running.
    int pageWorks_ = 0;
    // Shows the wait for the server once a page's work outlasts its grace time.
    QTimer* waitTimer_ = nullptr;
    QLabel* waiting_ = nullptr;
    // Where the focus went when Next went off for a page's work: it comes back afterwards.
    QPointer<QWidget> focusParkedFromNext_;
    // Last, so that they end before the pages and widgets they hand their results to.
    std::vector<std::unique_ptr<BackgroundTask>> banners_;
    struct PendingBanner {
        std::string url;
        QLabel* label;
    };
    std::vector<PendingBanner> pendingBanners_;
    std::unique_ptr<BackgroundTask> pageWork_;
};
