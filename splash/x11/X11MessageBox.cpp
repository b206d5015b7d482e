// A message box drawn with plain Xlib: a start-up failure can happen before the GUI toolkit
// exists, or on the splash thread, where the toolkit must not be used.

#include "splash/x11/X11MessageBox.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "splash/x11/X11Handles.h"

namespace {

// Layout in pixels. The icon square sits inside the top-left margin and the OK button is centred
// along the bottom edge.
constexpr int ICON = 32;
constexpr int MARGIN = 16;
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 26;

// XFreeFont needs the display, so the deleter carries it.
struct FontCloser {
    Display* display;
    void operator()(XFontStruct* font) const { XFreeFont(display, font); }
};

}  // namespace

void showX11ErrorBox(const std::string& caption, const std::string& text) {
    // The box opens its own connection. The locals are destroyed in reverse order (GC, window,
    // font, then connection), so each resource is freed before the display closes.
    const DisplayHandle connection(XOpenDisplay(nullptr));
    if (!connection) {
        return;
    }
    Display* display = connection.get();
    const int screen = DefaultScreen(display);
    const std::unique_ptr<XFontStruct, FontCloser> font(XLoadQueryFont(display, "fixed"),
                                                        FontCloser{display});
    // Without the fixed font the width is estimated at 6 pixels a character. For example, 40
    // characters give 240, and the width is max(48 + 32 + 240, 32 + 80) = 320.
    const int textWidth = font ? XTextWidth(font.get(), text.data(), static_cast<int>(text.size()))
                               : static_cast<int>(text.size()) * 6;
    const int width = std::max(MARGIN * 3 + ICON + textWidth, 2 * MARGIN + BUTTON_WIDTH);
    // The height is 48 + 32 + 26 = 106.
    const int height = MARGIN * 3 + ICON + BUTTON_HEIGHT;

    const WindowHandle window(
        display, XCreateSimpleWindow(display, RootWindow(display, screen),
                                     (DisplayWidth(display, screen) - width) / 2,
                                     (DisplayHeight(display, screen) - height) / 2,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                     BlackPixel(display, screen), 0xF0F0F0));
    // XStoreName sets the Latin-1 WM_NAME, and _NET_WM_NAME carries the same bytes as UTF-8 for
    // window managers that read it.
    XStoreName(display, window.get(), caption.c_str());
    XChangeProperty(display, window.get(), XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));
    // The dialog type plus the modal and above states ask the window manager to keep the box in
    // front.
    const Atom types[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False)};
    XChangeProperty(display, window.get(), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(types), 1);
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_MODAL", False),
                           XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    XChangeProperty(display, window.get(), XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    // With WM_DELETE_WINDOW registered, the close control sends a ClientMessage, which the loop
    // below treats as dismissal.
    Atom closeRequest = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window.get(), &closeRequest, 1);
    // Only exposures, key presses and button releases are selected. ClientMessages are delivered
    // without a mask.
    XSelectInput(display, window.get(), ExposureMask | KeyPressMask | ButtonReleaseMask);
    XMapRaised(display, window.get());

    const GcHandle gc(display, XCreateGC(display, window.get(), 0, nullptr));
    if (font) {
        XSetFont(display, gc.get(), font->fid);
    }
    const int buttonX = (width - BUTTON_WIDTH) / 2;
    const int buttonY = height - MARGIN - BUTTON_HEIGHT;
    // XNextEvent blocks until an event arrives. Each return leaves the function and frees the GC,
    // window, font and connection.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // A count of 0 marks the last Expose in a series, so the whole box is redrawn once per
        // series.
        if (event.type == Expose && event.xexpose.count == 0) {
            // The error icon: a red disc with a white cross.
            XSetForeground(display, gc.get(), 0xD03030);
            XFillArc(display, window.get(), gc.get(), MARGIN, MARGIN, ICON, ICON, 0, 360 * 64);
            XSetForeground(display, gc.get(), 0xFFFFFF);
            XSetLineAttributes(display, gc.get(), 3, LineSolid, CapRound, JoinRound);
            // The two strokes run from (26,26) to (38,38) and from (38,26) to (26,38), inside the
            // disc that spans 16 to 48.
            XDrawLine(display, window.get(), gc.get(), MARGIN + 10, MARGIN + 10, MARGIN + 22,
                      MARGIN + 22);
            XDrawLine(display, window.get(), gc.get(), MARGIN + 22, MARGIN + 10, MARGIN + 10,
                      MARGIN + 22);
            XSetLineAttributes(display, gc.get(), 1, LineSolid, CapButt, JoinMiter);
            XSetForeground(display, gc.get(), 0);
            // The text starts right of the icon at x = 64, with its baseline at y = 36.
            XDrawString(display, window.get(), gc.get(), MARGIN * 2 + ICON, MARGIN + ICON / 2 + 4,
                        text.data(), static_cast<int>(text.size()));
            XDrawRectangle(display, window.get(), gc.get(), buttonX, buttonY, BUTTON_WIDTH,
                           BUTTON_HEIGHT);
            XDrawString(display, window.get(), gc.get(), buttonX + BUTTON_WIDTH / 2 - 6,
                        buttonY + BUTTON_HEIGHT / 2 + 4, "OK", 2);
        } else if (event.type == ButtonRelease) {
            const XButtonEvent& click = event.xbutton;
            if (click.x >= buttonX && click.x < buttonX + BUTTON_WIDTH && click.y >= buttonY &&
                click.y < buttonY + BUTTON_HEIGHT) {
                return;
            }
        } else if (event.type == KeyPress) {
            // Index 0 takes the unshifted keysym, so modifiers don't change which keys close the
            // box.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_Return || key == XK_Escape || key == XK_KP_Enter) {
                return;
            }
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == closeRequest) {
            return;
        }
    }
}
