// GUI host measures, on an Xvfb display of its own:
//  1. CPU time of the idle demo over 10 s (goal: under 2 % of one core);
//  2. latency from a repaint request on another thread to the frame that
//     draws it, against the time one frame takes (goal: within one frame
//     interval of 16 ms).
#include "platform/gui/gui.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Takes two measures in turn on a throwaway X server and prints each result with a verdict. main
// starts the server first, because that sets DISPLAY for this process and for what it spawns
// later. latency then runs a GUI inside this process: LatencyApp times back-to-back frames, after
// which its worker thread stamps repaint requests that update turns into samples. idle_cpu works
// from outside instead, spawning the demo and reading its CPU time from /proc.
extern char **environ;

namespace gui = plat::gui;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Looks the program up in PATH and returns its pid, or -1 when it could not be started. The argv
// entries point into args, so args must live through the call. A displayfd of 0 or more reaches
// the child as descriptor 3.
pid_t spawn(const std::vector<std::string> &args, int displayfd = -1) {
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (displayfd >= 0) posix_spawn_file_actions_adddup2(&fa, displayfd, 3);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Starts Xvfb on a free display and points DISPLAY at it.
pid_t start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // The 3 given to -displayfd must match the descriptor that spawn duplicates the pipe's write
    // end onto.
    pid_t pid = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
    // Must precede the read loop: with this end still open here, read would never see end of file,
    // and an Xvfb that exits early would hang the bench.
    close(fds[1]);
    std::string num;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    close(fds[0]);
    if (num.empty()) return -1;
    setenv("DISPLAY", (":" + num).c_str(), 1);
    return pid;
}

// User plus system CPU seconds of a process.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one, at field 3. Fields 14 and 15 are user and system time in
    // clock ticks: at 100 ticks a second, 250 and 50 give 3 s.
    auto close_paren = s.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream rest(s.substr(close_paren + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void idle_cpu() {
    pid_t demo = spawn({GUI_DEMO_EXE, "--exit-after", "60"});
    if (demo < 0) {
        std::printf("idle CPU: the demo did not start\n");
        return;
    }
    // start-up (atlas, windows, first frames) is over once the CPU time stands still
    double c0 = cpu_seconds(demo);
    // Polls for 30 s at most, which with the 10 s measure stays inside the demo's 60 s life. Equal
    // readings count only from the third poll, so a pause early in start-up is not taken for
    // idleness. On a break, c0 is already the baseline.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(500ms);
        double c = cpu_seconds(demo);
        if (i >= 2 && c == c0) break;
        c0 = c;
    }
    auto t0 = Clock::now();
    std::this_thread::sleep_for(10s);
    double c1 = cpu_seconds(demo);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    kill(demo, SIGTERM);
    waitpid(demo, nullptr, 0);
    if (c0 < 0 || c1 < 0) {
        std::printf("idle CPU: the demo ended early\n");
        return;
    }
    // Divides by the measured time, since the sleep can overrun: 0.15 s of CPU over 10 s gives 1.5
    // %.
    double pct = 100.0 * (c1 - c0) / wall;
    std::printf("idle CPU of the demo over %.1f s: %.3f s = %.2f %% of one core (goal < 2 %%) %s\n", wall, c1 - c0, pct,
                pct < 2.0 ? "OK" : "OVER");
}

// A desk-like window for the latency run: text with emoji, an image, two viewports.
struct LatencyApp : gui::App {
    explicit LatencyApp(gui::Setup &s) : handle(s.repaint_handle()) {}
    plat::RepaintHandle handle;
    gui::TextureHandle tex;
    // Clock count of the newest request not yet seen by a frame; 0 means none is pending. The
    // worker writes it and update takes it.
    std::atomic<long long> requested{0};
    std::vector<double> latencies, frame_ms;
    std::thread worker;
    int phase = 0, frames = 0;
    Clock::time_point busy_start;

    void draw(gui::Frame &root) {
        if (!tex) {
            gui::Image img{256, 100, std::vector<std::uint8_t>(256 * 100 * 4, 128)};
            tex = root.create_texture("bench", img);
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##b", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Text("Image %d", frames); // changes every frame: every frame is drawn
        gui::show_text("📻 Réception & Métrologie 🟢 14.074.000 MHz — ⚠️ Échec");
        ImGui::Image(tex.im(), ImVec2(256, 100));
        ImGui::End();
        for (int i = 0; i < 2; ++i) {
            gui::ViewportOptions o;
            o.title = i ? "📡 Spectre" : "🎛 VFO";
            o.position = ImVec2(400.0f + 300 * i, 100);
            o.inner_size = ImVec2(280, 200);
            root.viewport(gui::viewport_id(i ? "bench_b" : "bench_a"), o, [&](gui::Frame &) {
                ImGui::Begin("##v");
                ImGui::Text("Image %d", frames);
                gui::show_text("🔴 ● ○ ✓ ✖ ★ ▶ Вход");
                ImGui::End();
            });
        }
    }

    void update(gui::Frame &root) override {
        auto now = Clock::now();
        // Taking and clearing in one step uses each stamp once. If two requests come before a
        // frame, the later stamp replaces the earlier, so there can be fewer samples than
        // requests.
        long long req = requested.exchange(0);
        // The division takes nanosecond clock counts to milliseconds: 3,000,000 becomes 3 ms.
        // Drawing comes after, so it is not part of the sample.
        if (req) latencies.push_back(double(now.time_since_epoch().count() - req) / 1e6);
        ++frames;
        draw(root);
        if (phase == 0) { // frame time: back-to-back frames
            // The first 20 frames are left out as warm-up. Both times are taken after draw, so
            // frames 20 to 220 span exactly 200 frame intervals.
            if (frames == 20) busy_start = Clock::now();
            if (frames == 220) {
                frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - busy_start).count() / 200);
                phase = 1;
                worker = std::thread([this] {
                    for (int i = 0; i < 100; ++i) {
                        std::this_thread::sleep_for(25ms);
                        // Stamped before the request, so that the frame it wakes finds the stamp.
                        requested.store(Clock::now().time_since_epoch().count());
                        handle.request();
                    }
                    std::this_thread::sleep_for(100ms);
                    // Set before the last request: in this phase update asks for no repaint
                    // itself, so that request brings the frame that closes the window.
                    done = true;
                    handle.request();
                });
            } else {
                root.request_repaint();
            }
        } else if (done) {
            root.send(gui::ViewportCommand::close());
        }
    }
    std::atomic<bool> done{false};
    ~LatencyApp() override {
        // The worker uses this object's members, and destroying a thread still joinable would
        // terminate the program. It is not joinable if the run ended before phase 1.
        if (worker.joinable()) worker.join();
    }
};

void latency() {
    std::vector<double> lat, frame;
    plat::Status st = gui::run(
        [] {
            gui::HostOptions o;
            o.root.title = "Banc d'essai";
            o.root.inner_size = ImVec2(360, 220);
            return o;
        }(),
        [&](gui::Setup &s) {
            // Copies the samples out after each update, into vectors that belong to latency, so
            // they can be read after gui::run without reaching into the app.
            struct Holder : gui::App {
                std::unique_ptr<LatencyApp> a;
                std::vector<double> *l, *f;
                void update(gui::Frame &r) override {
                    a->update(r);
                    *l = a->latencies;
                    *f = a->frame_ms;
                }
            };
            auto h = std::make_unique<Holder>();
            h->a = std::make_unique<LatencyApp>(s);
            h->l = &lat;
            h->f = &frame;
            return h;
        });
    if (!st) {
        std::printf("latency: %s\n", st.error().text.c_str());
        return;
    }
    if (lat.empty() || frame.empty()) {
        std::printf("latency: no sample\n");
        return;
    }
    std::sort(lat.begin(), lat.end());
    // Both indexes stay in range for any non-empty list: 100 samples give 50 and 95, a single one
    // gives 0 and 0.
    double median = lat[lat.size() / 2], p95 = lat[lat.size() * 95 / 100], worst = lat.back();
    std::printf("one frame (three windows, llvmpipe): %.2f ms\n", frame[0]);
    std::printf("cross-thread repaint, request to frame start over %zu requests: median %.2f ms, p95 %.2f ms, max "
                "%.2f ms (goal: within one 16 ms frame interval) %s\n",
                lat.size(), median, p95, worst, p95 + frame[0] < 16.0 ? "OK" : "OVER");
}

} // namespace

int main() {
    pid_t xvfb = start_xvfb();
    if (xvfb < 0) {
        std::printf("gui_bench: Xvfb did not start\n");
        return 1;
    }
    latency();
    idle_cpu();
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return 0;
}
