#include "x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace x11_probe {
namespace {
Display *D(void *p) {
    return static_cast<Display *>(p);
}

std::string utf8_title(Display *d, Window w) {
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        out.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
    }
    return out;
}

void collect(Display *d, Window w, std::vector<Window> &out) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    out.push_back(w);
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; ++i)
        collect(d, kids[i], out);
    if (kids) XFree(kids);
}
} // namespace

Probe::Probe() : dpy_(XOpenDisplay(nullptr)) {}
Probe::~Probe() {
    if (dpy_) XCloseDisplay(D(dpy_));
}

unsigned long Probe::find(const std::string &title) {
    std::vector<Window> all;
    collect(D(dpy_), DefaultRootWindow(D(dpy_)), all);
    for (Window w : all)
        if (utf8_title(D(dpy_), w) == title) return w;
    return 0;
}

std::string Probe::title(unsigned long w) {
    return utf8_title(D(dpy_), w);
}

bool Probe::viewable(unsigned long w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(D(dpy_), w, &a)) return false;
    return a.map_state == IsViewable;
}

void Probe::request_close(unsigned long w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(D(dpy_), "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(D(dpy_), "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(D(dpy_), w, False, NoEventMask, &e);
    XFlush(D(dpy_));
}

void Probe::set_wm_state(unsigned long w, bool iconic) {
    Atom a = XInternAtom(D(dpy_), "WM_STATE", False);
    long state[2] = {iconic ? IconicState : NormalState, 0};
    XChangeProperty(D(dpy_), w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(state), 2);
    XFlush(D(dpy_));
}

std::optional<Pixel> Probe::pixel(unsigned long w, int x, int y) {
    XImage *img = XGetImage(D(dpy_), w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    unsigned long p = XGetPixel(img, 0, 0);
    Pixel out{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    XDestroyImage(img);
    return out;
}

} // namespace x11_probe

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace x11_probe {

PrivateDisplay::PrivateDisplay() {
    if (const char *d = std::getenv("DISPLAY")) old_ = d;
    // Xvfb picks a free display number itself and writes it to the pipe.
    int fds[2];
    if (pipe(fds) != 0) return;
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]); // before the dup: the read end may be fd 3
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    name_ = ":" + num;
    setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (old_)
        setenv("DISPLAY", old_->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace x11_probe

#include <atomic>
#include <mutex>

namespace x11_probe {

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
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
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
                    XConfigureWindow(dpy, r.window, unsigned(r.value_mask), &c);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

namespace {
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
    XSync(s_->dpy, False);
    XSetErrorHandler(old);
    if (redirect_refused) return; // another window manager runs
    ok_ = true;
    s_->thread = std::thread([this] { s_->loop(); });
}

FakeWindowManager::~FakeWindowManager() {
    s_->stop = true;
    if (s_->thread.joinable()) s_->thread.join();
    if (s_->dpy) XCloseDisplay(s_->dpy);
    delete s_;
}

void FakeWindowManager::minimise(unsigned long w) {
    std::lock_guard lock(s_->mutex);
    s_->to_minimise.push_back(w);
}

} // namespace x11_probe
