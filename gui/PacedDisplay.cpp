#include "gui/PacedDisplay.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

// 20 frames a second: a log and a bar read as live, and the GUI thread takes little of the
// processor time that the installation needs.
constexpr std::chrono::milliseconds frameLength{50};

// The live displays; made and ended on the GUI thread only, so no lock.
std::vector<PacedDisplay*>& displays() {
    static std::vector<PacedDisplay*> all;
    return all;
}

}  // namespace

PacedDisplay::PacedDisplay(QObject* parent, std::function<bool()> show)
    : QObject(parent), show_(std::move(show)) {
    frame_.setSingleShot(true);
    frame_.setInterval(frameLength);
    connect(&frame_, &QTimer::timeout, this, &PacedDisplay::endFrame);
    displays().push_back(this);
}

PacedDisplay::~PacedDisplay() {
    auto& all = displays();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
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
    if (show_()) {
        inFrame_ = true;
        frame_.start();
    }
}

void PacedDisplay::showAll() {
    for (PacedDisplay* display : displays()) {
        display->showNow();
    }
}

void PacedDisplay::endFrame() {
    inFrame_ = false;
    showNow();
}
