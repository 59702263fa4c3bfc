#pragma once
// What the tests of the programs' windows share about X: a private Xvfb of
// their own (xvfb.hpp), finding a top-level window by its UTF-8 title, and the
// close request of a title bar's button. Header only: each test target
// includes it.
#include "xvfb.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace x_server {

inline std::string window_title(Display *d, Window w) {
    Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
    }
    return out;
}

inline void collect_windows(Display *d, Window w, std::vector<Window> &out) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    out.push_back(w);
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; ++i)
        collect_windows(d, kids[i], out);
    if (kids) XFree(kids);
}

// The window whose UTF-8 title is title, or 0.
inline Window find_window(Display *d, const std::string &title) {
    std::vector<Window> all;
    collect_windows(d, DefaultRootWindow(d), all);
    for (Window w : all)
        if (window_title(d, w) == title) return w;
    return 0;
}

// What the title bar's close button sends: WM_DELETE_WINDOW.
inline void request_close(Display *d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// Whether the window is on screen with a picture drawn into it: a new window
// on this server is all black until its first frame reaches it, and a click
// before that frame finds no widget under it.
inline bool shows_a_frame(Display *d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0) return false;
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return false;
    bool drawn = false;
    for (int y = 0; y < a.height && !drawn; ++y)
        for (int x = 0; x < a.width && !drawn; ++x)
            drawn = XGetPixel(img, x, y) != 0;
    XDestroyImage(img);
    return drawn;
}

} // namespace x_server
