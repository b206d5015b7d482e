/*
 * Shows the splash picture on an X display as a centred, override-redirect window. One loop waits
 * on both the X connection and the arm socket and feeds SplashEvents. createWindow converts the
 * picture to an XImage and creates the window, its cursor and its graphics context. showWindow
 * maps and paints the window, and runEventLoop runs until destroyWindow clears window_. Timers are
 * deadlines kept in timers_, one slot per kind, and the nearest deadline becomes poll's timeout.
 * topLevelWindows and windowTitle read window-manager properties through property, with the window
 * tree and WM_NAME as fallbacks.
 */
#include "splash/x11/X11SplashPlatform.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "splash/SplashPicture.h"

namespace {

constexpr std::size_t TITLE_LIMIT = 511;

// MinimumTime uses slot 0 and every other kind uses slot 1.
std::size_t index(SplashTimer timer) {
    return timer == SplashTimer::MinimumTime ? 0 : 1;
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// The picture as an image of the screen's format: the BMP's blue-green-red-unused bytes are the
// little-endian 32-bit layout of a 24-bit true-colour visual.
ImageHandle makeImage(Display* display, const SplashBitmap& bitmap) {
    // Only a default visual of depth 24 or 32 with 0xFF0000, 0xFF00 and 0xFF masks is accepted.
    // Anything else gives nullptr, and createWindow reports it as a failure.
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        return nullptr;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 4;
    // XDestroyImage frees the pixels with free().
    auto* pixels =
        static_cast<char*>(std::malloc(rowBytes * static_cast<std::size_t>(bitmap.height)));
    if (pixels == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(pixels + rowBytes * static_cast<std::size_t>(y), bitmap.row(y).data(),
                    rowBytes);
    }
    // The image keeps the picture's stride. For example, width 400 gives bytes_per_line 1600, and
    // pad 32 matches the 4-byte pixels.
    ImageHandle image(XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   pixels, static_cast<unsigned>(bitmap.width),
                                   static_cast<unsigned>(bitmap.height), 32,
                                   static_cast<int>(rowBytes)));
    // Until XCreateImage succeeds the buffer still belongs to this function. After that it belongs
    // to the image.
    if (!image) {
        std::free(pixels);
        return nullptr;
    }
    // Marking the bytes as little-endian lets Xlib swap them when the server's byte order differs.
    image->byte_order = LSBFirst;
    return image;
}

}  // namespace

// The arm socket is only read here. Nothing in this class closes it.
X11SplashPlatform::X11SplashPlatform(DisplayHandle display, int armSocket)
    : display_(std::move(display)), armSocket_(armSocket) {}

X11SplashPlatform::~X11SplashPlatform() {
    destroyWindow();
}

std::optional<std::string> X11SplashPlatform::createWindow() {
    Display* display = display_.get();
    const std::optional<SplashBitmap> bitmap = readSplashBitmap(splashPictureFile());
    if (!bitmap) {
        return "can't create bitmap (LoadImage failed)";
    }
    image_ = makeImage(display, *bitmap);
    if (!image_) {
        return "can't create bitmap (LoadImage failed)";
    }

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    cursor_.reset(display, XCreateFontCursor(display, XC_watch));
    XSetWindowAttributes attributes{};
    // Override-redirect keeps the window manager from framing or moving the window, so it appears
    // exactly at x and y.
    attributes.override_redirect = True;
    attributes.background_pixel = 0xC0C0C0;  // light grey, until the picture is painted
    attributes.cursor = cursor_.get();
    attributes.event_mask = ExposureMask | ButtonReleaseMask;
    // Integer division truncates toward zero, as the placement requires.
    const int x = (DisplayWidth(display, screen) - bitmap->width) / 2;
    // For example, a 1920 by 1080 display and a 640 by 480 picture give x = 640 and y = 300.
    const int y = (DisplayHeight(display, screen) - bitmap->height) / 2;
    const Window window = XCreateWindow(
        display, root, x, y, static_cast<unsigned>(bitmap->width),
        static_cast<unsigned>(bitmap->height), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel | CWCursor | CWEventMask, &attributes);
    if (window == None) {
        return "can't create splash window (CreateWindowEx failed)";
    }
    // window_ takes ownership only once creation has succeeded, so destroyWindow never frees None.
    window_.reset(display, window);

    XStoreName(display, window, "Loading");
    const char title[] = "Loading";
    XChangeProperty(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    sizeof title - 1);
    // XClassHint takes non-const char pointers, hence a writable array.
    char className[] = "SplashWindow";
    XClassHint hint{className, className};
    XSetClassHint(display, window, &hint);
    // Format-32 property data is passed as longs, so the pid goes in as a long.
    const long pid = getpid();
    XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom splashType = atom(display, "_NET_WM_WINDOW_TYPE_SPLASH");
    XChangeProperty(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&splashType), 1);
    // paint reports a missing GC as a failure, so the GC must exist before showWindow.
    gc_.reset(display, XCreateGC(display, window, 0, nullptr));
    return std::nullopt;
}

// The window is painted right away instead of waiting for the first Expose.
std::optional<std::string> X11SplashPlatform::showWindow() {
    XMapRaised(display_.get(), window_.get());
    return paint();
}

std::optional<std::string> X11SplashPlatform::paint() {
    if (!image_) {
        return "splash BITMAP is NULL";
    }
    if (!gc_) {
        return "BeginPaint failed";
    }
    // The flush sends the image to the server now, not at the next request.
    XPutImage(display_.get(), window_.get(), gc_.get(), image_.get(), 0, 0, 0, 0,
              static_cast<unsigned>(image_->width), static_cast<unsigned>(image_->height));
    XFlush(display_.get());
    return std::nullopt;
}

std::uint32_t X11SplashPlatform::windowProcessId() {
    // The splash window belongs to this process, so its pid is the process's own.
    return static_cast<std::uint32_t>(getpid());
}

std::uintptr_t X11SplashPlatform::window() const {
    return window_.get();
}

// The display stays open. Clearing window_ is what makes runEventLoop stop, including a call made
// from an event callback.
void X11SplashPlatform::destroyWindow() {
    if (window_) {
        window_.reset();
        gc_.reset();
        cursor_.reset();
        XFlush(display_.get());
    }
}

void X11SplashPlatform::startTimer(SplashTimer timer, std::chrono::milliseconds period) {
    // The first firing comes one period from now, and runEventLoop then repeats it every period.
    timers_[index(timer)] = {Clock::now() + period, period};
}

void X11SplashPlatform::stopTimer(SplashTimer timer) {
    timers_[index(timer)].due.reset();
}

// -1 makes poll wait forever when no timer runs, and an overdue timer gives 0. For example,
// deadlines 2.3 ms and 250 ms away round up to 3 and 250, giving 3.
int X11SplashPlatform::timeoutMs() const {
    int timeout = -1;
    const auto now = Clock::now();
    for (const Timer& timer : timers_) {
        if (timer.due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*timer.due - now);
            const int ms = static_cast<int>(std::max<long long>(0, left.count()));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
    }
    return timeout;
}

std::optional<std::string> X11SplashPlatform::runEventLoop(SplashEvents& events) {
    Display* display = display_.get();
    while (window_) {
        // Events that Xlib has already read sit in its queue, where poll on the socket can't see
        // them, so they are drained first.
        while (window_ && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0) {
                if (auto failure = paint()) {
                    return failure;
                }
            } else if (event.type == ButtonRelease && event.xbutton.button >= Button1 &&
                       event.xbutton.button <= Button3) {
                events.onMouseRelease();
            }
        }
        if (!window_) {
            break;
        }
        // Requests made by the handlers reach the server before the thread sleeps.
        XFlush(display);

        std::array<pollfd, 2> fds{
            {{ConnectionNumber(display), POLLIN, 0}, {armSocket_, POLLIN, 0}}};
        // EINTR leaves every revents at 0, so the loop just waits again. Any other poll error ends
        // the loop.
        if (poll(fds.data(), fds.size(), timeoutMs()) < 0 && errno != EINTR) {
            break;
        }
        // Each byte received is one arm. At most 16 are taken per wake-up, and the rest wake the
        // next poll.
        if (fds[1].revents & POLLIN) {
            char bytes[16];
            const ssize_t count = recv(armSocket_, bytes, sizeof bytes, MSG_DONTWAIT);
            for (ssize_t i = 0; i < count && window_; ++i) {
                events.onArm();
            }
        }
        const auto now = Clock::now();
        for (SplashTimer kind : {SplashTimer::MinimumTime, SplashTimer::Poll}) {
            Timer& timer = timers_[index(kind)];
            if (window_ && timer.due && *timer.due <= now) {
                // The timer is rescheduled before the callback runs, so a stopTimer inside the
                // callback still stops it.
                timer.due = now + timer.period;  // repeats until stopped
                events.onTimer(kind);
            }
        }
    }
    // Reached when the window is gone or poll failed; paint failures return above.
    return std::nullopt;
}

// longs counts 32-bit units to fetch. A type that doesn't match, or a missing property, gives
// nullopt, while AnyPropertyType accepts any type.
std::optional<std::string> X11SplashPlatform::property(Window window, Atom name, Atom type,
                                                       long longs) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A window can vanish during the scan: the call then fails (the error handler ignores it).
    if (XGetWindowProperty(display_.get(), window, name, 0, longs, False, type, &actualType,
                           &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    // Xlib's buffer is freed on every path from here, including the type mismatch.
    const XMemory<unsigned char> owned(data);
    if (data == nullptr || actualType == None || (type != AnyPropertyType && actualType != type)) {
        return std::nullopt;
    }
    // 32-bit items come back as longs.
    const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    // Where long is 8 bytes, three format-32 items come back as 24 bytes.
    return std::string(reinterpret_cast<const char*>(data), count * itemSize);
}

std::vector<TopLevelWindow> X11SplashPlatform::topLevelWindows() {
    Display* display = display_.get();
    const Window root = DefaultRootWindow(display);
    std::vector<Window> candidates;
    // Under a window manager the top-level windows are its frames; it lists the clients itself.
    if (const auto list = property(root, atom(display, "_NET_CLIENT_LIST"), XA_WINDOW, 4096)) {
        candidates.resize(list->size() / sizeof(long));
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            long id = 0;
            std::memcpy(&id, list->data() + i * sizeof(long), sizeof(long));
            candidates[i] = static_cast<Window>(id);
        }
    } else {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // Without the client list, the root's direct children are used instead.
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
            const XMemory<Window> owned(children);
            candidates.assign(children, children + count);
        }
    }

    std::vector<TopLevelWindow> windows;
    const Atom pidAtom = atom(display, "_NET_WM_PID");
    for (const Window candidate : candidates) {
        // Without a _NET_WM_PID, processId keeps its default.
        TopLevelWindow window{.id = candidate};
        if (const auto pid = property(candidate, pidAtom, XA_CARDINAL, 1);
            pid && pid->size() >= sizeof(long)) {
            long value = 0;
            std::memcpy(&value, pid->data(), sizeof(long));
            window.processId = static_cast<std::uint32_t>(value);
        }
        XWindowAttributes attributes{};
        // Qt keeps hidden helper windows: only mapped, viewable ones count.
        window.visible = XGetWindowAttributes(display, candidate, &attributes) != 0 &&
                         attributes.map_state == IsViewable;
        windows.push_back(window);
    }
    return windows;
}

std::optional<std::string> X11SplashPlatform::windowTitle(std::uintptr_t window) {
    Display* display = display_.get();
    // (511 + 3) / 4 = 128 units fetch up to 512 bytes, and the result is then cut to 511.
    constexpr long longs = (TITLE_LIMIT + 3) / 4;
    auto title =
        property(window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), longs);
    if (!title) {
        // The fallback is the legacy WM_NAME, in whatever type it was stored.
        title = property(window, XA_WM_NAME, AnyPropertyType, longs);
    }
    if (title && title->size() > TITLE_LIMIT) {
        title->resize(TITLE_LIMIT);
    }
    return title;
}
