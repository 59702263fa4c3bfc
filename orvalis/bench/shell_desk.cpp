// Desk program timings on the X display (run under scripts/services.sh):
// start to first frame with the update check off, and the program's CPU use
// over 20 s while connected to the simulated radio (scope off) with the root
// bar and the menu window shown and no input.
#include "civsim/civsim.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "platform/sys.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char *kTitle = "window_title - v18.1.9";

std::filesystem::path orvalis_exe() {
    return std::filesystem::path(CIVSIM_EXE).parent_path().parent_path().parent_path() / "orvalis" / "orvalis";
}

Window find_titled(Display *d, Window w, const char *title) {
    char *name = nullptr;
    bool found = XFetchName(d, w, &name) && name && std::string(name) == title;
    if (name) XFree(name);
    if (found) return w;
    Window root = 0, parent = 0, *kids = nullptr, hit = 0;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !hit; ++i)
        hit = find_titled(d, kids[i], title);
    if (kids) XFree(kids);
    return hit;
}

// The window may go at any moment (the desk is stopped between runs): X
// errors only make the probe fail.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

// Whether the window is on screen with a picture drawn into it: a new window
// on this server is all black until its first frame reaches it.
bool shows_a_frame(Display *d, Window w) {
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

// A copy in the working folder, without languages.json beside it.
pid_t start_desk() {
    const std::string exe = (std::filesystem::current_path() / "bin" / "orvalis").string();
    if (!std::filesystem::exists(exe)) {
        std::filesystem::create_directories(std::filesystem::current_path() / "bin");
        std::filesystem::copy_file(orvalis_exe(), exe);
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::string_view(*e).rfind("ORVALIS_UPDATE_URL=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("ORVALIS_UPDATE_URL=");
    std::vector<char *> envp, argv{const_cast<char *>(exe.c_str()), nullptr};
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The desk's console notices are not part of the measure.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop_desk(pid_t pid) {
    kill(pid, SIGTERM);
    int st = 0;
    for (int i = 0; i < 150 && waitpid(pid, &st, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(100ms);
    kill(pid, SIGKILL);
    waitpid(pid, &st, WNOHANG);
}

// Time until the root window is on screen with its first frame drawn.
double first_frame_ms(Display *d, pid_t pid, Clock::time_point started) {
    Window w = 0;
    while (Clock::now() - started < 30s) {
        if (!w) w = find_titled(d, DefaultRootWindow(d), kTitle);
        if (w && shows_a_frame(d, w)) return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    std::istringstream in(s.substr(s.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void run(const std::vector<std::string> &argv) {
    (void)plat::run_process(argv);
}

} // namespace

int main() {
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display: run under scripts/services.sh\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    const auto dir = std::filesystem::temp_directory_path() / ("orvalis_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    civsim::Simulator sim;
    std::string err;
    if (!sim.start(&err)) {
        std::fprintf(stderr, "civsim: %s\n", err.c_str());
        return 1;
    }
    (void)orvalis::load_memories();
    (void)orvalis::save_settings_pairs({{"port_name", sim.device_path()},
                                        {"show_vfo_window", "0"},
                                        {"show_mid_window", "0"},
                                        {"show_right_window", "0"},
                                        {"show_menu_window", "1"},
                                        {"scope_show_window", "0"}});

    // The desk's own share of the start: building the App.
    std::vector<double> builds;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        orvalis::App app = orvalis::app_new();
        builds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(builds.begin(), builds.end());
    std::printf("App construction: median %.1f ms\n", builds[builds.size() / 2]);

    std::vector<double> firsts;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        const pid_t pid = start_desk();
        firsts.push_back(first_frame_ms(d, pid, t0));
        stop_desk(pid);
    }
    std::sort(firsts.begin(), firsts.end());
    std::printf("start to first frame (update check off): min %.0f ms, median %.0f ms, max %.0f ms (target < 500 ms)\n",
                firsts.front(), firsts[firsts.size() / 2], firsts.back());

    const pid_t pid = start_desk();
    first_frame_ms(d, pid, Clock::now());
    std::this_thread::sleep_for(500ms);
    run({"xdotool", "mousemove", "870", "19"});
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    run({"xdotool", "mouseup", "1"});
    run({"xdotool", "mousemove", "700", "700"});
    bool pushed = false;
    for (int i = 0; i < 100 && !pushed; ++i) {
        for (const auto &f : sim.received())
            if (f.bytes.size() == 8 && f.bytes[4] == 0x1C && f.bytes[5] == 0x00 && f.bytes[6] == 0x00) pushed = true;
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(2s);
    const double c0 = cpu_seconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(20s);
    const double c1 = cpu_seconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("connected (%s), root bar and menu window, no input: %.2f %% of one core over %.0f s (target < 3 %%)\n",
                pushed ? "state pushed" : "NO PUSH SEEN", 100.0 * (c1 - c0) / wall, wall);
    stop_desk(pid);
    sim.stop();
    XCloseDisplay(d);
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(dir, ec);
    return 0;
}
