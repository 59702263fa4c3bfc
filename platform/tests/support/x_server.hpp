#pragma once
// What the tests of the programs' windows share about X: a private Xvfb of
// their own, finding a top-level window by its UTF-8 title, and the close
// request of a title bar's button. Header only: each test target includes it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace x_server {

// An Xvfb on a free display number, which Xvfb picks itself and writes to a
// pipe; pid stays -1 when it did not start. -noreset: a server resets when its
// last client leaves and refuses connections meanwhile, so a test that closes
// one window program and opens the next would meet a reset connection.
struct Xvfb {
    int pid = -1;
    std::string name; // ":N"
};

inline Xvfb start_xvfb(const char *screen) {
    Xvfb x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    const char *argv[] = {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]); // before the dup: the read end may be descriptor 3
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return x;
    }
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return x;
    }
    x.pid = pid;
    x.name = ":" + num;
    return x;
}

inline void stop_xvfb(Xvfb &x) {
    if (x.pid > 0) {
        kill(x.pid, SIGTERM);
        waitpid(x.pid, nullptr, 0);
    }
    x.pid = -1;
}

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
