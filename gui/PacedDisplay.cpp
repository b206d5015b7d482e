#include "gui/PacedDisplay.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

// 10 frames a second: a log and a bar read as live, and the GUI thread wakes seldom enough not
// to stand in the way of the installation (on a busy machine every wake-up can push a thread of
// the installation, or of a local server, off its core).
constexpr std::chrono::milliseconds frameLength{100};

// The live displays and the one clock that ends their frames; made and used on the GUI thread
// only, so no lock.
struct Frames {
    std::vector<PacedDisplay*> displays;
    std::unique_ptr<QTimer> clock;
};

Frames& frames() {
    static Frames all;
    return all;
}

}  // namespace

PacedDisplay::PacedDisplay(QObject* parent, std::function<bool()> show)
    : QObject(parent), show_(std::move(show)) {
    frames().displays.push_back(this);
}

PacedDisplay::~PacedDisplay() {
    Frames& all = frames();
    all.displays.erase(std::remove(all.displays.begin(), all.displays.end(), this),
                       all.displays.end());
    if (all.displays.empty()) {
        all.clock.reset();
    }
}

void PacedDisplay::request() {
    // The state changed before this call: a frame that is running shows it when it ends, since
    // it stops counting as running before it looks.
    if (inFrame_ || posted_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            posted_ = false;
            showNow();
        },
        Qt::QueuedConnection);
}

void PacedDisplay::showNow() {
    if (!show_()) {
        return;
    }
    inFrame_ = true;
    // Every display's frame ends on the same tick: however many of them change, the GUI thread
    // wakes once a frame and the window is painted once for all of them.
    std::unique_ptr<QTimer>& clock = frames().clock;
    if (!clock) {
        clock = std::make_unique<QTimer>();
        clock->setSingleShot(true);
        clock->setInterval(frameLength);
        QObject::connect(clock.get(), &QTimer::timeout, &PacedDisplay::endFrames);
    }
    if (!clock->isActive()) {
        clock->start();
    }
}

void PacedDisplay::showAll() {
    for (PacedDisplay* display : frames().displays) {
        display->showNow();
    }
}

void PacedDisplay::endFrames() {
    // A copy: showing one display may make or end another.
    const std::vector<PacedDisplay*> ending = frames().displays;
    for (PacedDisplay* display : ending) {
        const std::vector<PacedDisplay*>& live = frames().displays;
        if (std::find(live.begin(), live.end(), display) != live.end() && display->inFrame_) {
            display->inFrame_ = false;
            display->showNow();
        }
    }
}
