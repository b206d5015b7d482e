#pragma once

// Owners for the Xlib handles the splash uses.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

struct XFreer {
    void operator()(void* data) const { XFree(data); }
};
/// Memory that Xlib hands out (property values, child lists).
template <typename T>
using XMemory = std::unique_ptr<T, XFreer>;

/// A resource of the connection (window, cursor, graphics context) with the call that frees it.
template <typename Id, auto Free>
class XResource {
  public:
    XResource() = default;
    XResource(Display* display, Id id) : display_(display), id_(id) {}
    XResource(const XResource&) = delete;
    XResource& operator=(const XResource&) = delete;
    ~XResource() { reset(); }

    Id get() const { return id_; }
    explicit operator bool() const { return id_ != Id{}; }
    void reset(Display* display = nullptr, Id id = Id{}) {
        if (id_ != Id{}) {
            Free(display_, id_);
        }
        display_ = display;
        id_ = id;
    }

  private:
    Display* display_ = nullptr;
    Id id_{};
};

using WindowHandle = XResource<Window, XDestroyWindow>;
using CursorHandle = XResource<Cursor, XFreeCursor>;
using GcHandle = XResource<GC, XFreeGC>;
