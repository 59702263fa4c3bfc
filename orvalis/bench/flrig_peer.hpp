#pragma once
// flrig (Debian package flrig, another IC-7300 CAT program) as the desk
// benchmark's peer: it runs from a private HOME against a simulated radio of
// its own, so that the desk's figures can be set beside a peer's taken in the
// same run, on the same display and load.
#include "bench_proc.hpp"
#include "civsim/civsim.hpp"
#include "civsim/pentrel_config.hpp"

#include "../../platform/tests/support/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

// The executable `name` on PATH, or empty.
inline std::string find_on_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const auto p = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

class FlrigPeer {
public:
    // Where its main window goes: clear of the desk's windows and of the
    // points the benchmark moves the pointer to.
    static constexpr int kX = 1400, kY = 650;

    // flrig connected to its own radio and polling it, or nullptr with the
    // reason in `why` (not installed, or it did not come up).
    static std::unique_ptr<FlrigPeer> start(Display *d, const std::filesystem::path &dir, std::string *why) {
        const std::string exe = find_on_path("flrig");
        if (exe.empty()) {
            *why = "flrig is not installed (Debian package flrig)";
            return nullptr;
        }
        std::unique_ptr<FlrigPeer> p(new FlrigPeer(exe, dir / "flrig_home"));
        if (!p->come_up(d, why)) return nullptr;
        return p;
    }

    ~FlrigPeer() {
        stop_child(pid_);
        sim_.stop();
    }
    FlrigPeer(const FlrigPeer &) = delete;
    FlrigPeer &operator=(const FlrigPeer &) = delete;

    pid_t pid() const { return pid_; }
    civsim::Simulator &radio() { return sim_; }
    // A point over a digit of its VFO A display (the hundreds of hertz), on the screen.
    std::pair<int, int> frequency_digit(Display *d) const {
        int x = kX, y = kY;
        Window child = 0;
        (void)XTranslateCoordinates(d, main_, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return {x + 154, y + 41};
    }

private:
    using Clock = std::chrono::steady_clock;

    FlrigPeer(std::string exe, std::filesystem::path home) : exe_(std::move(exe)), home_(std::move(home)) {}

    pid_t spawn() const { return spawn_quiet(exe_, {"HOME=" + home_.string()}, true); }

    // The viewable windows of process `pid`, its dialogs apart.
    struct Windows {
        std::vector<Window> mains, dialogs;
    };
    static Windows windows_of(Display *d, pid_t pid) {
        const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
        std::vector<Window> all;
        x_server::collect_windows(d, DefaultRootWindow(d), all);
        Windows out;
        for (Window w : all) {
            Atom type;
            int format;
            unsigned long n = 0, after = 0;
            unsigned char *data = nullptr;
            long owner = -1;
            if (XGetWindowProperty(d, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                    Success &&
                data) {
                if (n == 1 && format == 32) owner = *reinterpret_cast<long *>(data);
                XFree(data);
            }
            XWindowAttributes a{};
            if (owner != pid || !XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
            Window for_window = 0;
            (XGetTransientForHint(d, w, &for_window) ? out.dialogs : out.mains).push_back(w);
        }
        return out;
    }

    // Its main window once it shows a picture, or 0.
    static Window shown_main_window(Display *d, pid_t pid, std::chrono::seconds within) {
        const auto until = Clock::now() + within;
        while (Clock::now() < until) {
            for (Window w : windows_of(d, pid).mains)
                if (x_server::shows_a_frame(d, w)) return w;
            if (waitpid(pid, nullptr, WNOHANG) != 0) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // Closes its windows as their close buttons would, its dialogs (a first
    // run without a radio warns that none answers) before its main window,
    // until it has exited.
    static bool close_windows(Display *d, pid_t pid, std::chrono::seconds within) {
        const auto until = Clock::now() + within;
        while (Clock::now() < until) {
            const Windows w = windows_of(d, pid);
            for (Window one : w.dialogs.empty() ? w.mains : w.dialogs)
                x_server::request_close(d, one);
            if (exited(pid, std::chrono::milliseconds(300))) return true;
        }
        return false;
    }

    // A TCP port free now, for its XML-RPC server: benchmarks running side by
    // side each start their own flrig.
    static int free_port() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }

    // An FLTK preferences file with the given "key:value" lines set (added
    // when missing); the header's "; application:" line renamed when given.
    static bool rewrite_prefs(const std::filesystem::path &from, const std::filesystem::path &to,
                              const std::map<std::string, std::string> &set, const std::string &application = {}) {
        std::ifstream in(from);
        if (!in) return false;
        std::vector<std::string> lines;
        std::map<std::string, std::string> left = set;
        for (std::string line; std::getline(in, line);) {
            if (!application.empty() && line.rfind("; application:", 0) == 0) line = "; application: " + application;
            const size_t colon = line.find(':');
            if (colon != std::string::npos && line[0] != ';') {
                auto it = left.find(line.substr(0, colon));
                if (it != left.end()) {
                    line = it->first + ":" + it->second;
                    left.erase(it);
                }
            }
            lines.push_back(line);
        }
        for (const auto &[k, v] : left)
            lines.push_back(k + ":" + v);
        std::ofstream out(to, std::ios::trunc);
        for (const auto &l : lines)
            out << l << '\n';
        return bool(out);
    }

    // First run: flrig writes its default files and is closed from its
    // window; then its configuration names the IC-7300 on the radio's
    // terminal, and the second run connects at once.
    bool come_up(Display *d, std::string *why) {
        std::string err;
        if (!sim_.start(&err)) {
            *why = "its simulated radio: " + err;
            return false;
        }
        std::filesystem::create_directories(home_);
        const pid_t first = spawn();
        if (first > 0 && !(shown_main_window(d, first, std::chrono::seconds(30)) &&
                           close_windows(d, first, std::chrono::seconds(10))))
            stop_child(first);
        const auto conf = home_ / ".flrig";
        if (!std::filesystem::exists(conf / "NONE.prefs") || !std::filesystem::exists(conf / "flrig.prefs")) {
            *why = "flrig wrote no configuration in " + conf.string();
            return false;
        }
        // 19200 baud is the 7th entry of its list (a terminal pair ignores it);
        // 148 is the radio's address 94h.
        const bool written = rewrite_prefs(conf / "flrig.prefs", conf / "flrig.prefs", {{"xcvr_name", "IC-7300"}}) &&
                             rewrite_prefs(conf / "NONE.prefs", conf / "IC-7300.prefs",
                                           {{"xcvr_serial_port", sim_.device_path()},
                                            {"comm_baudrate", "6"},
                                            {"civadr", "148"},
                                            {"xmlport", std::to_string(free_port())},
                                            {"mainx", std::to_string(kX)},
                                            {"mainy", std::to_string(kY)}},
                                           "IC-7300");
        if (!written) {
            *why = "its configuration could not be written in " + conf.string();
            return false;
        }
        sim_.clear_received();
        pid_ = spawn();
        main_ = pid_ > 0 ? shown_main_window(d, pid_, std::chrono::seconds(30)) : 0;
        if (!main_) {
            *why = "flrig did not show its window";
            return false;
        }
        // Connected once it polls the S-meter again after its first reads.
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until && smeter_reads() < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (smeter_reads() < 3) {
            *why = "flrig did not poll its radio";
            return false;
        }
        return true;
    }

    int smeter_reads() const {
        int n = 0;
        for (const auto &f : sim_.received())
            n += f.bytes.size() == 7 && f.bytes[4] == 0x15 && f.bytes[5] == 0x02;
        return n;
    }

    std::string exe_;
    std::filesystem::path home_;
    civsim::Simulator sim_;
    // The radio as the civsim program answers: its configuration items too
    // (filter widths, menu items, the switches flrig polls).
    std::shared_ptr<civsim::PentrelConfig> config_ = civsim::add_pentrel_config_handlers(sim_);
    pid_t pid_ = -1;
    Window main_ = 0;
};

} // namespace bench
