/*
 * Looks at windows from the X server's side and plays a small window manager, over two separate
 * connections. Probe asks the server for titles, map states and pixels on the caller's thread, and
 * its captures can be compared by apart(). FakeWindowManager queues requests under a mutex, and
 * its own thread turns them into X calls. Both connect to the display DISPLAY names at
 * construction, so a private display must exist first, and ok() tells whether they can be used.
 */
#include "x11_probe.hpp"

#include "../support/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace x11_probe {

// Each pixel's distance is its largest channel difference, and only a distance above tolerance
// counts as far: (10, 20, 30) against (14, 29, 30) gives 9, far at tolerance 8 but not at 9. The
// check on pixels.size() keeps b.pixels[i] in range.
std::optional<Apart> apart(const Picture &a, const Picture &b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return std::nullopt;
    Apart out;
    out.pixels = int(a.pixels.size());
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Pixel &u = a.pixels[i], &v = b.pixels[i];
        const int d = std::max({std::abs(u.r - v.r), std::abs(u.g - v.g), std::abs(u.b - v.b)});
        out.worst = std::max(out.worst, d);
        out.far += d > tolerance;
        // A channel sum of exactly 60 is still dark: (20, 20, 20) is not lit, (20, 20, 21) is.
        out.lit += u.r + u.g + u.b > 60;
    }
    return out;
}
namespace {
Display *D(void *p) {
    return static_cast<Display *>(p);
}
} // namespace

Probe::Probe() : dpy_(XOpenDisplay(nullptr)) {}
Probe::~Probe() {
    if (dpy_) XCloseDisplay(D(dpy_));
}

unsigned long Probe::find(const std::string &title) {
    return x_server::find_window(D(dpy_), title);
}

std::string Probe::title(unsigned long w) {
    return x_server::window_title(D(dpy_), w);
}

bool Probe::viewable(unsigned long w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(D(dpy_), w, &a)) return false;
    return a.map_state == IsViewable;
}

void Probe::request_close(unsigned long w) {
    x_server::request_close(D(dpy_), w);
}

void Probe::set_wm_state(unsigned long w, bool iconic) {
    Atom a = XInternAtom(D(dpy_), "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second
    // element is the icon window, 0 for none.
    long state[2] = {iconic ? IconicState : NormalState, 0};
    XChangeProperty(D(dpy_), w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(state), 2);
    XSync(D(dpy_), False); // made, and its news sent to the windows' clients, on return
}

std::optional<Pixel> Probe::pixel(unsigned long w, int x, int y) {
    XImage *img = XGetImage(D(dpy_), w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    unsigned long p = XGetPixel(img, 0, 0);
    // Takes red from bits 16 to 23, green from 8 to 15, blue from 0 to 7: 0x123456 gives 18, 52,
    // 86.
    Pixel out{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    XDestroyImage(img);
    return out;
}

std::optional<Picture> Probe::picture(unsigned long w) {
    Display *d = D(dpy_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width <= 0 || a.height <= 0)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // XGetImage raises an X error for a window partly off screen, and Xlib's default handler ends
    // the process, so the position on the root is checked first. On a screen 1280 wide, a window
    // 800 wide fits at x = 480 but not at 481.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    if (x < 0 || y < 0 || x + a.width > DisplayWidth(d, DefaultScreen(d)) ||
        y + a.height > DisplayHeight(d, DefaultScreen(d)))
        return std::nullopt;
    XImage *img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Picture out{a.width, a.height, {}};
    out.pixels.reserve(std::size_t(a.width) * std::size_t(a.height));
    // Row by row, the order Picture::at() indexes.
    for (int row = 0; row < a.height; ++row)
        for (int col = 0; col < a.width; ++col) {
            unsigned long p = XGetPixel(img, col, row);
            out.pixels.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        }
    XDestroyImage(img);
    return out;
}

struct FakeWindowManager::State {
    Display *dpy = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Window> to_minimise;
    Atom wm_state = 0;

    void set_state(Window w, long state) {
        long data[2] = {state, 0};
        XChangeProperty(dpy, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char *>(data), 2);
    }
    void loop() {
        while (!stop) {
            {
                std::lock_guard lock(mutex);
                for (Window w : to_minimise) {
                    XUnmapWindow(dpy, w);
                    set_state(w, IconicState);
                }
                to_minimise.clear();
            }
            XFlush(dpy);
            // XNextEvent blocks on an empty queue; asking XPending first lets the loop come back
            // to stop and to_minimise.
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                // Under SubstructureRedirect the server passes a client's map or configure request
                // here instead of doing it, so an unanswered window would never appear.
                if (e.type == MapRequest) {
                    XMapWindow(dpy, e.xmaprequest.window);
                    set_state(e.xmaprequest.window, NormalState);
                } else if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent &r = e.xconfigurerequest;
                    XWindowChanges c{};
                    c.x = r.x;
                    c.y = r.y;
                    c.width = r.width;
                    c.height = r.height;
                    c.border_width = r.border_width;
                    c.sibling = r.above;
                    c.stack_mode = r.detail;
                    // The client's own mask goes along, so fields it did not set keep their
                    // current values.
                    XConfigureWindow(dpy, r.window, unsigned(r.value_mask), &c);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

namespace {
// An Xlib error handler gets no user pointer, hence a variable outside the class.
bool redirect_refused = false;
int on_redirect_error(Display *, XErrorEvent *) {
    redirect_refused = true;
    return 0;
}
} // namespace

FakeWindowManager::FakeWindowManager() : s_(new State) {
    s_->dpy = XOpenDisplay(nullptr);
    if (!s_->dpy) return;
    s_->wm_state = XInternAtom(s_->dpy, "WM_STATE", False);
    redirect_refused = false;
    auto old = XSetErrorHandler(on_redirect_error);
    XSelectInput(s_->dpy, DefaultRootWindow(s_->dpy), SubstructureRedirectMask | SubstructureNotifyMask);
    // Errors arrive asynchronously: XSync brings in a refusal while the temporary handler is still
    // installed. One client at a time may hold the redirect on the root.
    XSync(s_->dpy, False);
    XSetErrorHandler(old);
    if (redirect_refused) return; // another window manager runs
    ok_ = true;
    // Started last: from here on only the loop thread uses this connection, until the destructor
    // has joined it.
    s_->thread = std::thread([this] { s_->loop(); });
}

FakeWindowManager::~FakeWindowManager() {
    s_->stop = true;
    if (s_->thread.joinable()) s_->thread.join();
    if (s_->dpy) XCloseDisplay(s_->dpy);
    delete s_;
}

// Only queues the window; it is unmapped on a later pass of the loop, so a caller has to wait for
// the effect.
void FakeWindowManager::minimise(unsigned long w) {
    std::lock_guard lock(s_->mutex);
    s_->to_minimise.push_back(w);
}

} // namespace x11_probe
