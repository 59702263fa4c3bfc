// Desk program figures on the X display (run under scripts/services.sh),
// the desk running as its own process against the simulated radio:
// - start to first frame with the update check off;
// - input to wire: from a wheel notch or an Up key over the VFO window (XTest
//   events, as a user's) to the last byte of the 05 frame at the radio;
// - CPU use over 20 s while connected (scope off, the radio's S-meter moving)
//   with the root bar, the menu, VFO and metering windows shown and no input,
//   with the share of Mesa's software rasteriser (llvmpipe threads) and of
//   the GUI thread apart, and the pictures and parts of pictures shown per
//   second (an image request or a copy each, counted by the X server); then
//   each thread's share, kernel time and wake-ups, and the serial link's CPU
//   per frame beside a bare poll loop's over the same time (see bare_poll.hpp);
// - resident memory with every radio-view window shown, split into the GL
//   driver's libraries and the rest, and the heap in use split by the code
//   that asked for it (the GL driver, the desk's own, other libraries), from
//   a second run with a heap tally preloaded.
// When flrig is on PATH, it runs in the same run against a radio of its own
// and its input to wire and idle CPU are printed beside the desk's.
#include "bare_poll.hpp"
#include "bench_proc.hpp"
#include "civsim/civsim.hpp"
#include "comm/link.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "platform/sys.hpp"

#include "../../platform/tests/support/x_server.hpp"
#include "flrig_peer.hpp"
#include "x_presents.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char *kTitle = "window_title - v18.1.9";

// The build's desk, or the one ORVALIS_BENCH_DESK names (to set two builds
// side by side in turns on one machine).
std::filesystem::path orvalis_exe() {
    if (const char *other = std::getenv("ORVALIS_BENCH_DESK"); other && *other) return other;
    return std::filesystem::path(CIVSIM_EXE).parent_path().parent_path().parent_path() / "orvalis" / "orvalis";
}

// The window may go at any moment (the desk is stopped between runs): X
// errors only make the probe fail.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

// A copy in the working folder, without languages.json beside it, with
// `extra_env` set in its environment.
pid_t start_desk(const std::vector<std::string> &extra_env = {}) {
    const std::string exe = (std::filesystem::current_path() / "bin" / "orvalis").string();
    if (!std::filesystem::exists(exe)) {
        std::filesystem::create_directories(std::filesystem::current_path() / "bin");
        std::filesystem::copy_file(orvalis_exe(), exe);
    }
    // The desk's console notices are not part of the measure.
    std::vector<std::string> env{"ORVALIS_UPDATE_URL="};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return bench::spawn_quiet(exe, env, false);
}

// Time until the root window is on screen with its first frame drawn.
double first_frame_ms(Display *d, pid_t pid, Clock::time_point started) {
    Window w = 0;
    while (Clock::now() - started < 30s) {
        if (!w) w = x_server::find_window(d, kTitle);
        if (w && x_server::shows_a_frame(d, w))
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(2ms);
    }
    return -1;
}

void run(const std::vector<std::string> &argv) {
    (void)plat::run_process(argv);
}

// Resident memory in kB: the whole process, the files of the GL driver
// mapped into it (Mesa, LLVM, libdrm, the GL dispatch), and its anonymous
// memory (heap, stacks: the desk's own data, and the driver's buffers).
struct Resident {
    long total = 0, driver_files = 0, other_files = 0, anonymous = 0;
};
bool is_driver_file(const std::string &path) {
    static const char *driver[] = {"libLLVM",    "libgallium", "_dri.so", "libGLX", "libGL.so",
                                   "libglapi",   "libEGL",     "libgbm",  "libdrm", "libvulkan",
                                   "libxcb-glx", "libsensors", "libelf",  "libz3"};
    return std::any_of(std::begin(driver), std::end(driver),
                       [&](const char *d) { return path.find(d) != std::string::npos; });
}

Resident resident(pid_t pid) {
    Resident r;
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, path;
    while (std::getline(f, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            std::istringstream in(line);
            std::string range, perms, offset, dev, inode;
            in >> range >> perms >> offset >> dev >> inode;
            path.clear();
            std::getline(in >> std::ws, path);
            continue;
        }
        if (line.rfind("Rss:", 0) != 0) continue;
        const long kb = std::stol(line.substr(4));
        r.total += kb;
        if (is_driver_file(path))
            r.driver_files += kb;
        else if (!path.empty() && path[0] == '/')
            r.other_files += kb;
        else
            r.anonymous += kb;
    }
    return r;
}

// The heap in use by the code that asked for it, in bytes, from the table a
// preloaded heap tally keeps (see heap_tally/heap_tally.cpp): each caller's
// address is placed by the mapping it lies in.
struct HeapShares {
    long long driver = 0, desk = 0, others = 0;
    std::map<std::string, long long> by_library; // the others
};
std::optional<HeapShares> heap_shares(pid_t pid, const std::filesystem::path &table_file) {
    struct Slot {
        std::uint64_t caller;
        std::int64_t bytes, blocks;
    };
    std::ifstream in(table_file, std::ios::binary);
    std::uint64_t head[2] = {0, 0};
    if (!in.read(reinterpret_cast<char *>(head), sizeof head) || head[0] != 0x796c6c6174706568ull || head[1] > 1u << 20)
        return std::nullopt;
    std::vector<Slot> slots(head[1]);
    if (!in.read(reinterpret_cast<char *>(slots.data()), std::streamsize(slots.size() * sizeof(Slot))))
        return std::nullopt;
    struct Mapping {
        std::uint64_t lo, hi;
        std::string perms, path;
    };
    std::vector<Mapping> maps;
    std::ifstream m("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(m, line);) {
        std::istringstream l(line);
        std::string range, offset, dev, inode;
        Mapping map;
        l >> range >> map.perms >> offset >> dev >> inode;
        std::getline(l >> std::ws, map.path);
        const auto dash = range.find('-');
        if (dash == std::string::npos) continue;
        map.lo = std::stoull(range.substr(0, dash), nullptr, 16);
        map.hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        maps.push_back(std::move(map));
    }
    HeapShares out;
    for (const Slot &s : slots) {
        if (s.caller == 0 || s.bytes <= 0) continue;
        auto at = std::find_if(maps.begin(), maps.end(),
                               [&](const Mapping &x) { return s.caller >= x.lo && s.caller < x.hi; });
        const std::string path = at == maps.end() ? "" : at->path;
        if (is_driver_file(path) || (at != maps.end() && path.empty() && at->perms.find('x') != std::string::npos))
            out.driver += s.bytes; // its libraries, or the shaders it compiled
        else if (std::filesystem::path(path).filename() == "orvalis")
            out.desk += s.bytes;
        else {
            out.others += s.bytes;
            out.by_library[path.empty() ? "?" : std::filesystem::path(path).filename().string()] += s.bytes;
        }
    }
    return out;
}

// The window's top-left corner on the screen.
std::optional<std::pair<int, int>> screen_corner(Display *d, Window w) {
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
    return std::pair{x, y};
}

struct Latencies {
    std::vector<double> ms;
    int lost = 0;
    double median() const {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[(v.size() - 1) / 2];
    }
    void print(const char *what) {
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[size_t(p * double(ms.size() - 1))]; };
        std::printf("%s: %zu events, %d without a frame; median %.2f ms, p90 %.2f ms, max %.2f ms (target: "
                    "median < 1 ms)\n",
                    what, ms.size(), lost, pct(0.5), pct(0.9), ms.empty() ? 0.0 : ms.back());
    }
};

// A frequency set as the radio receives it: 05 <5 bytes>, or 25 00/01 <5 bytes>.
bool sets_frequency(const civsim::Bytes &f) {
    return (f.size() == 11 && f[4] == 0x05) || (f.size() == 12 && f[4] == 0x25 && f[5] <= 0x01);
}

// Sends `event` (XTest input, flushed) n times, 150 ms apart (past the 50 ms
// push guard and the frames that settle the input), and times each to the
// arrival of the last byte of a frequency set at the radio.
Latencies input_to_wire(Display *d, civsim::Simulator &sim, int n, const std::function<void()> &event) {
    Latencies out;
    for (int i = 0; i < n; ++i) {
        sim.clear_received();
        const auto t0 = Clock::now();
        event();
        XFlush(d);
        std::optional<civsim::TimePoint> at;
        while (!at && Clock::now() - t0 < 1s) {
            for (const auto &f : sim.received())
                if (sets_frequency(f.bytes)) at = f.at;
            if (!at) std::this_thread::sleep_for(50us);
        }
        if (at)
            out.ms.push_back(std::chrono::duration<double, std::milli>(*at - t0).count());
        else
            ++out.lost;
        std::this_thread::sleep_until(t0 + 150ms);
    }
    return out;
}

// The peer's start, or one line saying why there is none.
std::unique_ptr<bench::FlrigPeer> start_peer(Display *d, const std::filesystem::path &dir) {
    std::string why;
    auto peer = bench::FlrigPeer::start(d, dir, &why);
    if (peer)
        std::printf("peer: flrig, against a simulated radio of its own, measured in this run\n");
    else
        std::printf("peer: %s; the desk's figures only\n", why.c_str());
    return peer;
}

struct InputFigures {
    Latencies wheel, key;
};

// Wheel notches and Up keys with the pointer at (x, y), after a few that
// settle the first frames once the pointer came.
InputFigures input_over(Display *d, civsim::Simulator &sim, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
    std::this_thread::sleep_for(500ms);
    const KeyCode up = XKeysymToKeycode(d, XK_Up);
    auto wheel = [&] {
        XTestFakeButtonEvent(d, 4, True, 0);
        XTestFakeButtonEvent(d, 4, False, 0);
    };
    auto key = [&] {
        XTestFakeKeyEvent(d, up, True, 0);
        XTestFakeKeyEvent(d, up, False, 0);
    };
    (void)input_to_wire(d, sim, 3, wheel);
    InputFigures out;
    out.wheel = input_to_wire(d, sim, 60, wheel);
    out.key = input_to_wire(d, sim, 60, key);
    XTestFakeMotionEvent(d, -1, 700, 700, 0);
    XFlush(d);
    return out;
}

void print_beside(const char *what, const Latencies &peer, const Latencies &desk) {
    std::printf("  flrig, %s: %zu events, %d without a frame; median %.2f ms", what, peer.ms.size(), peer.lost,
                peer.median());
    if (!peer.ms.empty() && !desk.ms.empty()) std::printf("; desk/flrig %.1f", desk.median() / peer.median());
    std::printf("\n");
}

// The peer's CPU over the same time as the desk's, its S-meter moving too.
void print_peer_cpu(double peer_s, double desk_s, double wall) {
    std::printf("  flrig, connected and idle over the same time: %.2f %% of one core", 100.0 * peer_s / wall);
    if (peer_s > 0) std::printf("; desk/flrig %.1f", desk_s / peer_s);
    std::printf("\n");
}

// Each thread's share of the idle window, the busiest first; the GUI thread
// is the process's first. Threads that neither ran nor woke are named together.
void print_thread_split(pid_t pid, const std::vector<bench::ThreadShare> &shares) {
    std::printf("  by thread (%% of one core, of which in the kernel; wake-ups per second):\n");
    std::map<std::string, int> asleep;
    for (const auto &t : shares) {
        if (t.pct < 0.005 && t.wakes_per_s < 0.5) {
            ++asleep[t.name];
            continue;
        }
        std::printf("    %-16s %6.3f %% (kernel %5.3f %%) %7.1f /s%s\n", t.name.c_str(), t.pct, t.sys_pct,
                    t.wakes_per_s, t.tid == pid ? "  (GUI thread)" : "");
    }
    std::string names;
    for (const auto &[name, n] : asleep)
        names += (names.empty() ? "" : ", ") + name + (n > 1 ? " x" + std::to_string(n) : "");
    if (!names.empty()) std::printf("    asleep throughout: %s\n", names.c_str());
}

// The serial link's CPU per frame it wrote, beside a bare poll loop's per
// round trip over the same time (0 when it made none).
void print_link_per_frame(const std::vector<bench::ThreadShare> &shares, double frames_per_s, double bare_us) {
    const auto link = std::find_if(shares.begin(), shares.end(), [](const bench::ThreadShare &t) {
        return t.name == orvalis::kSerialLinkThreadName;
    });
    if (link == shares.end() || frames_per_s <= 0) return;
    const double link_us = 1e4 * link->pct / frames_per_s;
    std::printf("  serial link: %.1f frames written per second, %.0f us of CPU each", frames_per_s, link_us);
    if (bare_us > 0)
        std::printf("; a bare poll loop over a pseudo-terminal beside it: %.0f us per round trip, link/bare %.2f",
                    bare_us, link_us / bare_us);
    std::printf("\n");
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
        bench::stop_child(pid);
    }
    std::sort(firsts.begin(), firsts.end());
    std::printf("start to first frame (update check off): min %.0f ms, median %.0f ms, max %.0f ms (target < 500 ms)\n",
                firsts.front(), firsts[firsts.size() / 2], firsts.back());

    // The peer comes up while the desk is measured; both are idle over the same 20 s.
    auto peer = start_peer(d, dir);

    // The measured run: root bar, menu, VFO and metering windows.
    (void)orvalis::save_settings_pairs({{"show_vfo_window", "1"},
                                        {"vfo_window_x", "40"},
                                        {"vfo_window_y", "80"},
                                        {"show_mid_window", "1"},
                                        {"mid_window_x", "520"},
                                        {"mid_window_y", "80"},
                                        {"menu_window_x", "820"},
                                        {"menu_window_y", "80"}});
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

    // Input to wire, over the VFO window's frequency.
    InputFigures desk;
    Window vfo = 0;
    for (int i = 0; i < 100 && !vfo; ++i) {
        vfo = x_server::find_window(d, "🎛 Double VFO & Modes");
        if (!vfo) std::this_thread::sleep_for(100ms);
    }
    const auto corner = vfo ? screen_corner(d, vfo) : std::nullopt;
    std::printf("\ninput to wire (XTest event to the frequency frame's last byte at the radio):\n");
    if (corner) {
        desk = input_over(d, sim, corner->first + 230, corner->second + 120);
        desk.wheel.print("  wheel notch over the VFO window");
        desk.key.print("  Up key over the VFO window     ");
    } else {
        std::printf("  VFO window not found: no figure for the desk\n");
    }
    if (peer) {
        const auto [x, y] = peer->frequency_digit(d);
        const InputFigures p = input_over(d, peer->radio(), x, y);
        print_beside("wheel notch over its frequency display", p.wheel, desk.wheel);
        print_beside("Up key over its frequency display     ", p.key, desk.key);
    }

    // A bare poll loop on a radio of its own, beside the desk's link over the same time.
    civsim::Simulator bare_radio;
    auto bare =
        bare_radio.start(&err) ? std::make_unique<orvalis::bench::BarePollLoop>(bare_radio.device_path()) : nullptr;
    std::this_thread::sleep_for(2s);
    const Window root_window = x_server::find_window(d, kTitle);
    auto presents = root_window ? std::make_unique<bench::PresentCounter>(root_window) : nullptr;
    const double c0 = bench::process_cpu_seconds(pid), r0 = bench::thread_cpu_seconds(pid, "llvmpipe");
    const double g0 = bench::gui_thread_cpu_seconds(pid);
    const auto threads0 = bench::thread_samples(pid);
    const double p0 = peer ? bench::process_cpu_seconds(peer->pid()) : 0;
    const double b0 = bare ? bare->cpu_seconds() : 0;
    const long trips0 = bare ? bare->trips.load() : 0;
    sim.clear_received();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(20s);
    const double c1 = bench::process_cpu_seconds(pid), r1 = bench::thread_cpu_seconds(pid, "llvmpipe");
    const double g1 = bench::gui_thread_cpu_seconds(pid);
    const auto threads1 = bench::thread_samples(pid);
    const double p1 = peer ? bench::process_cpu_seconds(peer->pid()) : 0;
    const size_t frames = sim.received().size();
    const double b1 = bare ? bare->cpu_seconds() : 0;
    const long trips = bare ? bare->trips.load() - trips0 : 0;
    bare.reset();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const long shown = presents ? presents->count() : 0;
    const bool counted = presents && presents->counting();
    presents.reset();
    std::printf("\nconnected (%s), S-meter moving, root bar, menu, VFO and metering windows, no input, over %.0f s:\n",
                pushed ? "state pushed" : "NO PUSH SEEN", wall);
    std::printf("  whole process %.2f %% of one core (target < 2 %%), of which Mesa's software rasteriser %.2f %%, "
                "the desk without it %.2f %%\n",
                100.0 * (c1 - c0) / wall, 100.0 * (r1 - r0) / wall, 100.0 * ((c1 - c0) - (r1 - r0)) / wall);
    std::printf("  GUI thread %.2f %%; ", 100.0 * (g1 - g0) / wall);
    if (counted)
        std::printf("whole pictures and parts shown %.1f /s\n", double(shown) / wall);
    else
        std::printf("pictures shown: not counted (no RECORD extension on this display)\n");
    if (peer) print_peer_cpu(p1 - p0, c1 - c0, wall);
    const auto shares = bench::thread_shares(threads0, threads1, wall);
    print_thread_split(pid, shares);
    print_link_per_frame(shares, double(frames) / wall, trips > 0 ? 1e6 * (b1 - b0) / double(trips) : 0);
    bench::stop_child(pid);
    peer.reset();

    // Memory with every window of the desk shown.
    (void)orvalis::save_settings_pairs({{"show_right_window", "1"},
                                        {"right_window_x", "40"},
                                        {"right_window_y", "400"},
                                        {"scope_show_window", "1"},
                                        {"scope_window_x", "380"},
                                        {"scope_window_y", "400"},
                                        {"show_clock_window", "1"},
                                        {"clock_window_x", "1000"},
                                        {"clock_window_y", "400"},
                                        {"show_config_window", "1"},
                                        {"show_gains_window", "1"},
                                        {"show_info_window", "1"},
                                        {"show_csv_manager", "1"},
                                        {"show_mem_manager", "1"}});
    const pid_t all = start_desk();
    first_frame_ms(d, all, Clock::now());
    std::this_thread::sleep_for(5s);
    const Resident m = resident(all);
    std::printf("\nresident memory, every window shown: %.1f MB = GL driver's libraries %.1f MB + other libraries "
                "%.1f MB + anonymous memory (heap and stacks: the desk's data and the driver's buffers) %.1f MB\n",
                double(m.total) / 1024.0, double(m.driver_files) / 1024.0, double(m.other_files) / 1024.0,
                double(m.anonymous) / 1024.0);
    bench::stop_child(all);

    // The same again, the heap tally preloaded.
    const auto table = dir / "heap_tally.bin";
    std::filesystem::remove(table);
    const pid_t tallied = start_desk({"LD_PRELOAD=" HEAP_TALLY_LIB, "HEAP_TALLY_FILE=" + table.string()});
    first_frame_ms(d, tallied, Clock::now());
    std::this_thread::sleep_for(5s);
    if (const auto heap = heap_shares(tallied, table)) {
        std::vector<std::pair<long long, std::string>> libs;
        for (const auto &[name, bytes] : heap->by_library)
            libs.emplace_back(bytes, name);
        std::sort(libs.rbegin(), libs.rend());
        std::string top;
        for (std::size_t i = 0; i < libs.size() && i < 4; ++i)
            top += (i ? ", " : "") + libs[i].second + " " + std::to_string(libs[i].first / 1024) + " kB";
        const double mb = 1024.0 * 1024.0;
        std::printf("heap in use, every window shown (each block counted against its caller): %.1f MB = the GL "
                    "driver's %.1f MB + the desk's own code %.1f MB + other libraries %.1f MB (%s)\n",
                    double(heap->driver + heap->desk + heap->others) / mb, double(heap->driver) / mb,
                    double(heap->desk) / mb, double(heap->others) / mb, top.c_str());
    } else {
        std::printf("heap in use: no heap tally from the desk\n");
    }
    bench::stop_child(tallied);
    sim.stop();
    XCloseDisplay(d);
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(dir, ec);
    return 0;
}
