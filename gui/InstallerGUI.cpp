#include "gui/InstallerGUI.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/RunContext.h"
#include "gui/AccessibleNames.h"
#include "gui/EventChannel.h"
#include "gui/FrameWindow.h"
#include "gui/GuiThread.h"
#include "gui/InstallerSection.h"
#include "gui/LabelledProgressBar.h"
#include "gui/RunStatusLabel.h"
#include "support/ErrorLog.h"
#include "support/ProcessExit.h"
#include "support/StandardOutput.h"

namespace {

struct BannerPlace {
    std::string host;
    std::string path;
};

// The server base URL without its scheme, split at the first "/" into host and path.
BannerPlace bannerPlace(const std::string& homeURL) {
    const std::size_t schemeLength = homeURL.find("://") + 3;  // "http://" or "https://"
    const std::size_t slash = homeURL.find('/', schemeLength);
    if (homeURL.size() < schemeLength || slash == std::string::npos) {
        throw std::invalid_argument("the server base URL \"" + homeURL +
                                    "\" names no host and path");
    }
    return {homeURL.substr(schemeLength, slash - schemeLength), homeURL.substr(slash)};
}

}  // namespace

InstallerGUI::InstallerGUI(std::vector<std::unique_ptr<InstallerPage>> pages, RunContext& run)
    : run_(run),
      frame_(std::make_unique<FrameWindow>()),
      pages_(std::move(pages)),
      events_(
          new EventChannel(this, [this](const RunBatch& batch) { return takeRunEvents(batch); })) {
    run_.setObserver(events_);
    InstallerSection::run(&run_);
    frame_->setWindowTitle(QString::fromStdString(run_.config().name));
    for (const auto& page : pages_) {
        page->GUI(this);
    }
    auto* layout = new QGridLayout(frame_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    createNav();
    createPageDisplay();
    addBanners();
    // A signed build shows no picture before the release that lists it is checked.
    if (!run_.config().signedBuild()) {
        loadBanners();
    }

    orderTabs();
    // Return anywhere that does not take it goes on, as Next does.
    frame_->setReturnButton(next_);
    // A keyboard user starts on Next, never on Exit.
    next_->setFocus(Qt::OtherFocusReason);
    frame_->show();
}

InstallerGUI::~InstallerGUI() {
    pageWork_.reset();
    banners_.clear();
    run_.setObserver(nullptr);
    if (InstallerSection::progressbar() == downloadprogress_) {
        InstallerSection::setProgressBar(nullptr);
    }
    if (InstallerSection::run() == &run_) {
        InstallerSection::run(nullptr);
    }
}

void InstallerGUI::createNav() {
    nav_ = new QWidget;
    auto* navLayout = new QVBoxLayout(nav_);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);

    downloadprogress_ = new LabelledProgressBar;
    downloadprogress_->setOrientation(Qt::Horizontal);
    downloadprogress_->setRange(0, 100);
    downloadprogress_->setValue(0);
    downloadprogress_->setTextVisible(true);
    downloadprogress_->setAccessibleName(QStringLiteral("Progress of the current file"));
    InstallerSection::setProgressBar(downloadprogress_);

    // Alt with the underlined letter presses a button from anywhere in the window.
    next_ = makeButton(QStringLiteral("&Next"), "next");
    prev_ = makeButton(QStringLiteral("&Prev"), "prev");
    exit_ = makeButton(QStringLiteral("E&xit"), "exit");

    auto* buttonRow = new QFrame;
    buttonRow->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* rowLayout = new QHBoxLayout(buttonRow);
    rowLayout->addStretch();
    rowLayout->addWidget(new QLabel(QStringLiteral("Vestrahold team, 2026")));
    rowLayout->addWidget(prev_);
    rowLayout->addWidget(next_);
    rowLayout->addWidget(exit_);
    rowLayout->addStretch();

    // Beside the bar, whose own text tells only of the current file: where the whole run is.
    runStatus_ = new RunStatusLabel;
    // A page that waits for the server says so once the wait is long enough to be noticed.
    waiting_ = new QLabel(QStringLiteral("Contacting the update server\u2026"));
    waiting_->setObjectName(QStringLiteral("waiting"));
    waiting_->hide();
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    waitTimer_->setInterval(std::chrono::seconds(1));
    connect(waitTimer_, &QTimer::timeout, this, [this] { showWaiting(pageWorking_); });
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 6, 0);
    barRow->setSpacing(6);
    barRow->addWidget(downloadprogress_, 1);
    barRow->addWidget(waiting_);
    barRow->addWidget(runStatus_);
    navLayout->addLayout(barRow);
    navLayout->addWidget(buttonRow);
}

QPushButton* InstallerGUI::makeButton(const QString& label, const std::string& command) {
    auto* button = new QPushButton(label);
    button->setObjectName(QString::fromStdString(command));
    // Return on a focused button presses it, as Space does.
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, [this, command] { actionPerformed(command); });
    return button;
}

void InstallerGUI::createPageDisplay() {
    pagedisplay_ = new QStackedWidget;
    for (const auto& page : pages_) {
        printLine(page->getName());
        pagedisplay_->addWidget(page->getPanel());
    }
    if (!pages_.empty()) {
        pages_[pagenum_]->activatePage();
    }
}

void InstallerGUI::addBanners() {
    std::optional<std::string> base;
    try {
        const BannerPlace place = bannerPlace(run_.config().homeURL);
        printLine(place.host);
        printLine(place.path);
        base = run_.config().homeURL;
    } catch (const std::exception& failure) {
        logFailure(failure);
    }

    auto* layout = static_cast<QGridLayout*>(frame_->layout());
    if (base) {
        layout->addWidget(makeBanner(*base, "left.png"), 1, 0);
        layout->addWidget(makeBanner(*base, "right.png"), 1, 2);
        layout->addWidget(makeBanner(*base, "top.png"), 0, 0, 1, 3);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(pagedisplay_);
    nameScrollArea(*scroll, QStringLiteral("Page"));
    // Its scroll bars follow the focus; a Tab stop of its own would show nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll, 1, 1);
    layout->addWidget(nav_, 2, 0, 1, 3);
}

QLabel* InstallerGUI::makeBanner(const std::string& location, const char* image) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(image));
    // "Top banner", "Left banner", "Right banner": a screen reader tells them apart.
    QString place = QString::fromLatin1(image).section(u'.', 0, 0);
    place[0] = place[0].toUpper();
    label->setAccessibleName(place + QStringLiteral(" banner"));
    // On a small screen a banner is cut rather than pushing the buttons off it; the top one
    // keeps its height and the side ones their width, so the page area gives way.
    if (std::string_view(image) == "top.png") {
        label->setMinimumWidth(1);
    } else {
        label->setMinimumHeight(1);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    pendingBanners_.push_back({location + image, label});
    return label;
}

void InstallerGUI::loadBanners() {
    for (const PendingBanner& banner : pendingBanners_) {
        banners_.push_back(std::make_unique<BackgroundTask>(
            this, [this, url = banner.url, label = banner.label]() -> std::function<void()> {
                try {
                    const std::string bytes = run_.fetchBanner(url);
                    QImage picture;
                    if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                              static_cast<int>(bytes.size()), "PNG")) {
                        throw std::runtime_error(url + ": not a PNG image that can be read");
                    }
                    return [label, picture] { label->setPixmap(QPixmap::fromImage(picture)); };
                } catch (const std::exception& failure) {
                    // The window goes on without this banner.
                    logFailure(failure);
                    return {};
                }
            }));
    }
    pendingBanners_.clear();
}

void InstallerGUI::actionPerformed(const std::string& command) {
    printLine("actionPerformed: " + command);
    const int last = static_cast<int>(pages_.size()) - 1;
    const int left = pagenum_;
    if (command == "exit") {
        exitNow(0);
    } else if (command == "next" && pagenum_ < last) {
        ++pagenum_;
    } else if (command == "prev" && pagenum_ > 0) {
        --pagenum_;
    } else {
        return;
    }
    // Return on a control of the page goes on: the focus must not stay on the hidden page, nor
    // pass on from there to whatever follows it, Exit perhaps.
    QWidget* focused = frame_->focusWidget();
    if (focused != nullptr && pages_[left]->getPanel()->isAncestorOf(focused) &&
        next_->isEnabled()) {
        next_->setFocus(Qt::OtherFocusReason);
    }
    showCurrentCard();
    pages_[pagenum_]->activatePage();
}

void InstallerGUI::addPage(std::unique_ptr<InstallerPage> page) {
    pagedisplay_->addWidget(page->getPanel());
    pages_.push_back(std::move(page));
}

void InstallerGUI::enableExit(bool on) {
    onGuiThread(this, [this, on] {
        // What the run showed before this change is on the screen first.
        showRunEvents();
        exitWanted_ = on;
        applyButtons();
    });
}

void InstallerGUI::enableNext(bool on) {
    onGuiThread(this, [this, on] {
        // What the run showed before this change is on the screen first.
        showRunEvents();
        nextWanted_ = on;
        applyButtons();
    });
}

void InstallerGUI::enablePrev(bool on) {
    onGuiThread(this, [this, on] {
        // What the run showed before this change is on the screen first.
        showRunEvents();
        prevWanted_ = on;
        applyButtons();
    });
}

bool InstallerGUI::focusNext() {
    if (!next_->isEnabled()) {
        return false;
    }
    next_->setFocus(Qt::OtherFocusReason);
    return true;
}

void InstallerGUI::runPageWork(BackgroundTask::Work work) {
    pageWorking_ = true;
    const int number = ++pageWorks_;
    applyButtons();
    waitTimer_->start();
    // The end of the work must come whatever happens in it, or the buttons stay off for good.
    pageWork_ = std::make_unique<BackgroundTask>(
        this, [this, number, work = std::move(work)]() -> std::function<void()> {
            std::function<void()> then;
            try {
                then = work();
            } catch (const std::exception& failure) {
                logFailure(failure);
            } catch (...) {
                logFailure("Page", "a failure of an unknown kind ended the page's work");
            }
            return [this, number, then = std::move(then)] {
                // The server has answered: what follows (a question, say) is no more waiting.
                waitTimer_->stop();
                showWaiting(false);
                if (then) {
                    then();
                }
                if (number == pageWorks_) {
                    endPageWork();
                }
            };
        });
}

bool InstallerGUI::pageWorking() const {
    return pageWorking_;
}

void InstallerGUI::planRun(const PlanTotal& total) {
    runStatus_->plan(total, run_.layout().instdir());
}

void InstallerGUI::showRunEvents() {
    events_->deliver();
}

bool InstallerGUI::takeRunEvents(const RunBatch& batch) {
    if (!batch.changed) {
        // A frame has passed: a busy spell that began in the frame before has outlasted it.
        if (!holdingProgress_) {
            return false;
        }
        holdingProgress_ = false;
        showBar(bar_);
        return true;
    }
    bar_ = batch.bar;
    holdingProgress_ = bar_.busy && batch.lastMoving;
    showBar(holdingProgress_ ? *batch.lastMoving : bar_);
    runStatus_->takeEvents(batch.tally, batch.events);
    for (const auto& page : pages_) {
        page->runChanged();
    }
    return true;
}

void InstallerGUI::showWaiting(bool waiting) {
    if (waiting == waiting_->isVisible()) {
        return;
    }
    waiting_->setVisible(waiting);
    showBar(bar_);
}

void InstallerGUI::showBar(const BarState& bar) {
    LabelledProgressBar* shown = InstallerSection::progressbar();
    if (shown == nullptr) {
        return;
    }
    if (bar.busy || waiting_->isVisible()) {
        shown->setRange(0, 0);
    } else {
        shown->setRange(0, 100);
        shown->setValue(bar.value);
    }
    shown->setLabel(
        bar.text ? std::optional<QString>(QString::fromStdString(*bar.text)) : std::nullopt,
        QString::fromStdString(bar.file), QString::fromStdString(run_.layout().instdir()));
}

bool InstallerGUI::bannersLoading() const {
    return std::any_of(banners_.begin(), banners_.end(),
                       [](const auto& banner) { return !banner->ended(); });
}

void InstallerGUI::endPageWork() {
    pageWorking_ = false;
    applyButtons();
    // A keyboard user who went on with Next finds it under the focus again.
    if (!focusParkedFromNext_.isNull() && frame_->focusWidget() == focusParkedFromNext_ &&
        next_->isEnabled()) {
        next_->setFocus(Qt::OtherFocusReason);
    }
    focusParkedFromNext_ = nullptr;
}

void InstallerGUI::applyButtons() {
    const std::array<std::pair<QPushButton*, bool>, 3> states{{
        {prev_, prevWanted_ && !pageWorking_},
        {next_, nextWanted_ && !pageWorking_},
        {exit_, exitWanted_},
    }};
    for (const auto& [button, on] : states) {
        if (on) {
            button->setEnabled(true);
        }
    }
    // Qt would hand the focus of a disabled button to the next in the chain, which can be Exit:
    // one more Space would then end the program.
    QWidget* focused = frame_->focusWidget();
    for (const auto& [button, on] : states) {
        if (on || button != focused) {
            continue;
        }
        QWidget* target = next_->isEnabled() && button != next_ ? next_ : firstControlOfPage();
        if (target == nullptr) {
            target = frame_.get();
        }
        target->setFocus(Qt::OtherFocusReason);
        if (button == next_) {
            focusParkedFromNext_ = target;
        }
    }
    for (const auto& [button, on] : states) {
        if (!on) {
            button->setEnabled(false);
        }
    }
}

void InstallerGUI::orderTabs() {
    // Every page's controls in their own order, then Prev, Next and Exit: the hidden pages'
    // controls are passed over, so each page has that one order.
    std::vector<QWidget*> chain;
    for (const auto& page : pages_) {
        for (QWidget* widget : page->getPanel()->findChildren<QWidget*>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr) {
                chain.push_back(widget);
            }
        }
    }
    chain.insert(chain.end(), {prev_, next_, exit_});
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

QWidget* InstallerGUI::firstControlOfPage() const {
    if (pages_.empty()) {
        return nullptr;
    }
    QWidget* panel = pages_[pagenum_]->getPanel();
    for (QWidget* widget = panel->nextInFocusChain(); widget != panel && widget != nullptr;
         widget = widget->nextInFocusChain()) {
        if (panel->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(panel) &&
            (widget->focusPolicy() & Qt::TabFocus) != 0) {
            return widget;
        }
    }
    return nullptr;
}

void InstallerGUI::refresh() {
    showCurrentCard();
}

void InstallerGUI::goNext() {
    next_->click();
}

void InstallerGUI::goPrev() {
    prev_->click();
}

QWidget* InstallerGUI::frame() const {
    return frame_.get();
}

void InstallerGUI::showCurrentCard() {
    if (!pages_.empty()) {
        pagedisplay_->setCurrentWidget(pages_[pagenum_]->getPanel());
    }
}
