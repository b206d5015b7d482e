/*
 * Shows the splash picture on the Windows desktop as a centred, topmost popup, and passes its
 * timers, clicks and the arm message on to SplashEvents. createWindow turns the picture into a DIB
 * section and creates the window, passing this as the creation parameter so windowProcedure can
 * find the object again. showWindow, runEventLoop and destroyWindow then run on the same thread,
 * whose message queue carries all input. A paint failure is stored in failure_ and closes the
 * window, and showWindow or runEventLoop returns it. The poll timer belongs to the window, while
 * the minimum-time timer is a thread timer that runEventLoop handles itself.
 */
#include "splash/win32/Win32SplashPlatform.h"

#include <array>
#include <cstring>

#include "splash/SplashPicture.h"

namespace {

constexpr const char* CLASS_NAME = "SplashWindow";
constexpr UINT ARM_MESSAGE = WM_USER;
constexpr UINT_PTR POLL_TIMER = 1;
constexpr int TITLE_LIMIT = 511;

// The banner compiled into the program, as a bitmap of the desktop.
BitmapHandle makeBitmap(const SplashBitmap& picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // At 32 bits per pixel each DIB row is width*4 bytes and already DWORD-aligned, so each
    // picture row can be copied without padding.
    BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap || pixels == nullptr) {
        return nullptr;
    }
    // For example, a picture 400 pixels wide gives 1600 bytes per row, and row y starts at 1600*y
    // in the DIB.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(static_cast<unsigned char*>(pixels) + rowBytes * static_cast<std::size_t>(y),
                    picture.row(y).data(), rowBytes);
    }
    return bitmap;
}

}  // namespace

Win32SplashPlatform::Win32SplashPlatform(HINSTANCE module) : module_(module) {}

Win32SplashPlatform::~Win32SplashPlatform() {
    destroyWindow();
}

// If the picture can't be read or converted, bitmap_ stays empty and the same failure message
// comes back.
std::optional<std::string> Win32SplashPlatform::createWindow() {
    const std::optional<SplashBitmap> picture = readSplashBitmap(splashPictureFile());
    if (picture) {
        bitmap_ = makeBitmap(*picture);
    }
    if (!bitmap_) {
        return "can't create bitmap (LoadImage failed)";
    }
    // The size is read back from the bitmap itself, so width_ and height_ match exactly what paint
    // blits.
    BITMAP size{};
    if (GetObject(bitmap_.get(), sizeof size, &size) == 0) {
        bitmap_.reset();
        return "SetPicture failed";
    }
    width_ = size.bmWidth;
    height_ = size.bmHeight;

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.cbWndExtra = 30;
    windowClass.hInstance = module_;
    windowClass.hCursor = LoadCursor(nullptr, IDC_WAIT);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszClassName = CLASS_NAME;
    if (RegisterClassExA(&windowClass) == 0) {
        return "RegisterClassEx failed";
    }
    // The flag lets destroyWindow unregister the class only if this object registered it.
    classRegistered_ = true;

    // Integer division truncates toward zero, as the placement requires.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width_) / 2;
    // For example, a 1920 by 1080 screen and a 500 by 300 picture give x = 710 and y = 390. A
    // picture wider than the screen gives a negative x, such as (800 - 1001) / 2 = -100.
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height_) / 2;
    // The this pointer reaches WM_NCCREATE as lpCreateParams, where windowProcedure stores it in
    // the window's user data.
    window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, CLASS_NAME, "Loading", WS_POPUP, x,
                              y, width_, height_, nullptr, nullptr, module_, this);
    if (window_ == nullptr) {
        return "can't create splash window (CreateWindowEx failed)";
    }
    return std::nullopt;
}

// UpdateWindow sends WM_PAINT straight to the window procedure, so any paint failure is already in
// failure_ when this returns. events_ is still null here, so nothing is forwarded yet.
std::optional<std::string> Win32SplashPlatform::showWindow() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    return failure_;
}

std::uint32_t Win32SplashPlatform::windowProcessId() {
    DWORD process = 0;
    GetWindowThreadProcessId(window_, &process);
    return process;
}

std::uintptr_t Win32SplashPlatform::window() const {
    return reinterpret_cast<std::uintptr_t>(window_);
}

// window_ is cleared before DestroyWindow so that a nested call, such as the one paint's failure
// path makes from inside WM_PAINT, finds nothing left to destroy. The class is unregistered only
// after its window is gone.
void Win32SplashPlatform::destroyWindow() {
    if (window_ != nullptr) {
        const HWND window = window_;
        window_ = nullptr;
        DestroyWindow(window);
    }
    if (classRegistered_) {
        UnregisterClassA(CLASS_NAME, module_);
        classRegistered_ = false;
    }
}

// The poll timer uses the fixed id POLL_TIMER on the window, so starting it again replaces it. The
// thread timer gets an id from the system, so the old one is killed first. A failed SetTimer
// leaves minimumTimer_ at 0.
void Win32SplashPlatform::startTimer(SplashTimer timer, std::chrono::milliseconds period) {
    const auto ms = static_cast<UINT>(period.count());
    if (timer == SplashTimer::Poll) {
        if (window_ != nullptr) {
            SetTimer(window_, POLL_TIMER, ms, nullptr);
        }
    } else {
        stopTimer(timer);
        minimumTimer_ = SetTimer(nullptr, 0, ms, nullptr);
    }
}

void Win32SplashPlatform::stopTimer(SplashTimer timer) {
    if (timer == SplashTimer::Poll) {
        if (window_ != nullptr) {
            KillTimer(window_, POLL_TIMER);
        }
    } else if (minimumTimer_ != 0) {
        KillTimer(nullptr, minimumTimer_);
        minimumTimer_ = 0;
    }
}

// GetMessageA returns 0 for the WM_QUIT that WM_DESTROY posts and -1 on error, and either one ends
// the loop. Thread messages have no window to dispatch to, so the arm message and the thread timer
// are handled here.
std::optional<std::string> Win32SplashPlatform::runEventLoop(SplashEvents& events) {
    events_ = &events;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == ARM_MESSAGE) {
            events.onArm();
        } else if (message.hwnd == nullptr && message.message == WM_TIMER) {
            events.onTimer(SplashTimer::MinimumTime);  // the thread's timer: not dispatched
        } else {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    events_ = nullptr;
    return failure_;
}

std::vector<TopLevelWindow> Win32SplashPlatform::topLevelWindows() {
    std::vector<TopLevelWindow> windows;
    // The lambda captures nothing, so it converts to the callback EnumWindows needs. The vector
    // travels through the LPARAM, and returning TRUE keeps the enumeration going.
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            reinterpret_cast<std::vector<TopLevelWindow>*>(list)->push_back(
                {reinterpret_cast<std::uintptr_t>(window), process, IsWindowVisible(window) != 0});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The 512-char buffer keeps up to 511 title characters plus the terminator. An empty title and a
// failed read both return nullopt.
std::optional<std::string> Win32SplashPlatform::windowTitle(std::uintptr_t window) {
    std::array<char, TITLE_LIMIT + 1> title{};
    const int length = GetWindowTextA(reinterpret_cast<HWND>(window), title.data(),
                                      static_cast<int>(title.size()));
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(title.data(), static_cast<std::size_t>(length));
}

LRESULT CALLBACK Win32SplashPlatform::windowProcedure(HWND window, UINT message, WPARAM w,
                                                      LPARAM l) {
    // Messages sent before WM_NCCREATE find no stored pointer and go to DefWindowProcA.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(l);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32SplashPlatform*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcA(window, message, w, l);
    }
    // The quit message makes GetMessageA in runEventLoop return 0.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_PAINT) {
        // After a failure the window is destroyed, which posts the quit that ends runEventLoop.
        // runEventLoop then returns the stored failure.
        if (auto failure = self->paint()) {
            self->failure_ = failure;
            self->destroyWindow();
        }
        return 0;
    }
    return self->handle(window, message, w, l);
}

// events_ is set only while runEventLoop runs, so timer ticks and clicks that arrive outside it
// are dropped. Only the window's own POLL_TIMER is forwarded.
LRESULT Win32SplashPlatform::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_TIMER:
            if (w == POLL_TIMER && events_ != nullptr) {
                events_->onTimer(SplashTimer::Poll);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (events_ != nullptr) {
                events_->onMouseRelease();
            }
            return 0;
        default:
            return DefWindowProcA(window, message, w, l);
    }
}

// The scopes are destroyed in reverse order, so the bitmap is deselected before the memory DC is
// deleted, and that happens before EndPaint. An early return after BeginPaint still reaches
// EndPaint.
std::optional<std::string> Win32SplashPlatform::paint() {
    if (!bitmap_) {
        return "splash BITMAP is NULL";
    }
    const PaintScope painting(window_);
    if (painting.dc() == nullptr) {
        return "BeginPaint failed";
    }
    RECT client{};
    if (GetClientRect(window_, &client) == 0) {
        return "GetClientRect failed";
    }
    const MemoryDcHandle memory(CreateCompatibleDC(painting.dc()));
    if (!memory) {
        return "CreateCompatibleDC failed";
    }
    const SelectScope selected(memory.get(), bitmap_.get());
    if (BitBlt(painting.dc(), 0, 0, width_, height_, memory.get(), 0, 0, SRCCOPY) == 0) {
        return "BitBlt failed";
    }
    return std::nullopt;
}
