/*
 * Runs a virtual X server and child programs for tests, and reads back what their windows show.
 * Constructing an XDisplay starts the server and opens one connection, which the window calls
 * share; each checks it first and, without one, returns zero, false or nothing. spawn starts a
 * program with an edited environment and its error output sent to a temporary file. The Child it
 * returns is then waited for or killed, and that file can be read at any point.
 */
#include "x_display.hpp"

#include "../../../platform/tests/support/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pentrel::ui::testing {
namespace {

Display *D(void *p) {
    return static_cast<Display *>(p);
}

} // namespace

XDisplay::XDisplay() {
    x_server::Xvfb x = x_server::start_xvfb("1600x1000x24");
    if (x.pid <= 0) return;
    pid_ = x.pid;
    name_ = x.name;
    dpy_ = XOpenDisplay(name_.c_str());
}

// The connection is closed while its server still runs; Xlib ends the whole process when it finds
// the server gone.
XDisplay::~XDisplay() {
    if (dpy_) XCloseDisplay(D(dpy_));
    x_server::Xvfb x{pid_, name_};
    x_server::stop_xvfb(x);
}

unsigned long XDisplay::find(const std::string &title) {
    return dpy_ ? x_server::find_window(D(dpy_), title) : 0;
}

bool XDisplay::shows_a_frame(unsigned long w) {
    return dpy_ && x_server::shows_a_frame(D(dpy_), w);
}

// Hashes the pixels around (x, y) in order, wrapping at 64 bits, so moved pixels change the result
// as well as recoloured ones. 0 stands for failure or an empty area.
unsigned long long XDisplay::picture_sum(unsigned long w, int x, int y, int half) {
    XWindowAttributes a{};
    if (!dpy_ || !XGetWindowAttributes(D(dpy_), w, &a)) return 0;
    // Clipped to the window, as XGetImage raises an error for an area outside it: x = 10 with half
    // = 20 reads columns 0 to 29.
    const int x0 = std::max(0, x - half), y0 = std::max(0, y - half);
    const int x1 = std::min(a.width, x + half), y1 = std::min(a.height, y + half);
    if (x1 <= x0 || y1 <= y0) return 0;
    XImage *img = XGetImage(D(dpy_), w, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long long sum = 0;
    for (int j = 0; j < y1 - y0; ++j)
        for (int i = 0; i < x1 - x0; ++i)
            sum = sum * 1099511628211ull + XGetPixel(img, i, j);
    XDestroyImage(img);
    return sum;
}

std::optional<XDisplay::Geometry> XDisplay::geometry(unsigned long w) {
    XWindowAttributes a;
    if (!dpy_ || !XGetWindowAttributes(D(dpy_), w, &a)) return std::nullopt;
    Geometry g{a.width, a.height, 0, 0};
    XSizeHints hints{};
    long supplied = 0;
    // The minimum stays 0 by 0 unless the window really set one.
    if (XGetWMNormalHints(D(dpy_), w, &hints, &supplied) && (hints.flags & PMinSize)) {
        g.min_width = hints.min_width;
        g.min_height = hints.min_height;
    }
    return g;
}

std::vector<unsigned long> XDisplay::icon(unsigned long w) {
    std::vector<unsigned long> out;
    if (!dpy_) return out;
    Atom prop = XInternAtom(D(dpy_), "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // Success alone does not mean the property exists: a window without an icon yields no data,
    // and the result stays empty.
    if (XGetWindowProperty(D(dpy_), w, prop, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        const unsigned long *v = reinterpret_cast<const unsigned long *>(data); // format 32 comes as longs
        out.assign(v, v + n);
        XFree(data);
    }
    return out;
}

void XDisplay::request_close(unsigned long w) {
    if (dpy_) x_server::request_close(D(dpy_), w);
}

Child spawn(const std::string &program, const std::vector<std::string> &env_overrides) {
    Child c;
    char path[] = "/tmp/pentrel_ui_stderr_XXXXXX";
    // Only the unique, existing file is wanted: the child opens it by path, without O_CREAT.
    const int fd = mkstemp(path);
    if (fd < 0) return c;
    close(fd);
    c.stderr_path = path;

    // Keyed by name, so an override replaces the inherited value instead of adding a second entry.
    std::map<std::string, std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string kv(*e);
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto &kv : env_overrides) {
        const size_t eq = kv.find('=');
        if (eq == std::string::npos)
            env.erase(kv); // a bare name removes the variable
        else
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    std::vector<std::string> flat;
    for (const auto &[k, v] : env)
        flat.push_back(k + "=" + v);
    std::vector<char *> envp;
    // Pointers are taken only once flat is complete, since growing it could move the strings; it
    // must then live until posix_spawn returns.
    for (auto &s : flat)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, c.stderr_path.c_str(), O_WRONLY | O_TRUNC, 0);
    std::string prog = program;
    char *argv[] = {prog.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number, not -1, and does not search PATH.
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, envp.data()) == 0) c.pid = pid;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Gives nothing both without a child and on timeout; after a timeout the child still runs and can
// be waited for again.
std::optional<int> Child::wait(double seconds) {
    if (pid <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // Once reaped, the id may be reused by the system, so it is forgotten before kill_now
            // could signal it.
            pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Death by signal is reported as shells do: SIGKILL, 9, gives 137.
            return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        }
        // Tested after waitpid, so even a wait of 0 seconds looks once.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Child::kill_now() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Reaps the child so that no zombie remains; SIGKILL cannot be caught, so this wait ends.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Reads the file afresh at each call, so a running child's output so far is included.
std::string Child::stderr_text() const {
    std::ifstream in(stderr_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace pentrel::ui::testing
