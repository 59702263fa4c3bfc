// The two renderers side by side in one run: the desk with its root bar and
// the scope window, on one simulated IC-7300, drawn in turns with OpenGL and
// with the GPU renderer (Vulkan). Each turn measures the process's CPU while
// the radio streams 20 sweeps a second, then with the scope stopped (idle).
// The goal: the GPU renderer's CPU no higher than OpenGL's, as a ratio of the
// means over the rounds (the turns alternate, so that a change of the
// machine's load weighs on both).
//
//   orvalis_bench_shell_renderers [seconds [rounds]]   (under an X display; 15 s a phase, 2 rounds)
//
// Under Xvfb both renderers rasterise in software in threads of this process
// (llvmpipe-N, Mesa's OpenGL and Vulkan alike): the totals hold that share,
// printed apart as well. The radio link's threads run the same code under
// either renderer, yet at idle they are most of the process and their cost
// for the same polls swings from run to run with the kernel's pty work
// (0.4 to 1.5 % of a core): their share is printed apart, and the goal is
// judged on the rest of the process, where the renderers differ.
#include "bench_scope_radio.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/link_control.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "platform/gui/host.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Share {
    double total = 0, rasteriser = 0, link = 0; // per cent of one core
    double drawing() const { return total - link; }
};

struct Result {
    bool done = false;
    Share scope, idle;
};

// CPU over one phase.
class Meter {
public:
    explicit Meter(std::vector<pid_t> link_threads) : link_threads_(std::move(link_threads)) {}
    void start() {
        t0_ = Clock::now();
        cpu0_ = orvalis::bench::own_cpu_seconds();
        raster0_ = orvalis::bench::rasteriser_cpu_seconds();
        link0_ = link_seconds();
    }
    Share stop() const {
        const double wall = std::chrono::duration<double>(Clock::now() - t0_).count();
        return {100.0 * (orvalis::bench::own_cpu_seconds() - cpu0_) / wall,
                100.0 * (orvalis::bench::rasteriser_cpu_seconds() - raster0_) / wall,
                100.0 * (link_seconds() - link0_) / wall};
    }

private:
    double link_seconds() const { return ::bench::thread_cpu_seconds(getpid(), link_threads_); }
    std::vector<pid_t> link_threads_;
    Clock::time_point t0_{};
    double cpu0_ = 0, raster0_ = 0, link0_ = 0;
};

// The threads that connecting the desk to the radio started.
template <class Connect> std::vector<pid_t> threads_started_by(Connect &&connect) {
    std::vector<pid_t> before = ::bench::thread_ids(getpid());
    connect();
    std::vector<pid_t> started = ::bench::thread_ids(getpid());
    std::sort(before.begin(), before.end());
    std::erase_if(started, [&](pid_t t) { return std::binary_search(before.begin(), before.end(), t); });
    return started;
}

class RendererBench final : public plat::gui::App {
public:
    RendererBench(orvalis::App app, std::chrono::seconds phase, plat::RepaintHandle repaint, Result &out)
        : desk_(std::move(app), Clock::now()), phase_length_(phase), out_(out), meter_(threads_started_by([&] {
              const auto st = orvalis::connect_radio(desk_.app, std::move(repaint));
              if (!st) std::fprintf(stderr, "connexion : %s\n", st.error().text.c_str());
          })) {}

    bool wants_frame() override { return desk_.wants_frame(); }
    void update(plat::gui::Frame &root) override {
        desk_.update(root);
        const auto now = Clock::now();
        switch (phase_) {
        case Phase::Waiting:
            if (!desk_.app.scope.waterfall_history.empty()) {
                next(Phase::Scope, now);
                meter_.start();
            } else if (now - since_ > 15s) {
                std::fprintf(stderr, "aucun balayage reçu en 15 s\n");
                next(Phase::Done, now);
                root.send(plat::gui::ViewportCommand::close());
            }
            break;
        case Phase::Scope:
            if (now - since_ >= phase_length_) {
                out_.scope = meter_.stop();
                desk_.app.scope.scope_enabled = false;
                orvalis::send_command(desk_.app,
                                      orvalis::RadioCommand::flag(orvalis::RadioCommandKind::SetScopeEnabled, false));
                next(Phase::Settling, now);
            }
            break;
        case Phase::Settling: // the lines in flight arrive
            if (now - since_ >= 2s) {
                next(Phase::Idle, now);
                meter_.start();
            }
            break;
        case Phase::Idle:
            if (now - since_ >= phase_length_) {
                out_.idle = meter_.stop();
                out_.done = true;
                next(Phase::Done, now);
                root.send(plat::gui::ViewportCommand::close());
            }
            break;
        case Phase::Done: break;
        }
        root.request_repaint_after(500ms); // keeps the phases moving without input
    }

private:
    enum class Phase { Waiting, Scope, Settling, Idle, Done };
    void next(Phase p, Clock::time_point now) {
        phase_ = p;
        since_ = now;
    }
    orvalis::DeskShell desk_;
    std::chrono::seconds phase_length_;
    Result &out_;
    Meter meter_;
    Phase phase_ = Phase::Waiting;
    Clock::time_point since_ = Clock::now();
};

std::optional<Result> run_once(const std::string &port, plat::gui::RendererKind renderer, std::chrono::seconds phase,
                               const char *tag) {
    // A scratch working directory: memories.db and the history file are the run's own.
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvalis_shell_renderers_" + std::to_string(getpid()) + "_" + tag);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    orvalis::AppEnv env;
    env.list_port_names = [] { return std::vector<std::string>{}; };
    orvalis::App app = orvalis::app_new(env);
    app.link.port_name = port;
    app.windows.show_vfo_window = app.windows.show_mid_window = app.windows.show_right_window = false;
    app.scope.scope_show_window = true;
    app.scope.scope_enabled = true;
    app.scope.waterfall_history.clear();

    plat::gui::HostOptions options;
    options.root.title = "shell_renderers";
    options.root.app_name = "orvalis_shell_renderers";
    options.root.inner_size = ImVec2{900, 45};
    options.renderer = renderer;
    Result result;
    const plat::Status st = plat::gui::run(options, [&](plat::gui::Setup &setup) {
        return std::make_unique<RendererBench>(std::move(app), phase, setup.checked_repaint_handle(), result);
    });
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(dir, ec);
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
        return std::nullopt;
    }
    if (!result.done) return std::nullopt;
    return result;
}

void print(const char *name, const Result &r) {
    std::printf("%-7s  scope à 20 balayages/s : %5.1f %% d'un cœur (dont rastériseur %5.1f %%, liaison %4.2f %%)   "
                "au repos : %5.2f %% (dont rastériseur %5.2f %%, liaison %4.2f %%)\n",
                name, r.scope.total, r.scope.rasteriser, r.scope.link, r.idle.total, r.idle.rasteriser, r.idle.link);
}

double ratio(double gpu, double gl) {
    return gl > 0 ? gpu / gl : 0.0;
}

} // namespace

int main(int argc, char **argv) {
    const std::chrono::seconds phase{argc > 1 ? std::max(1, std::atoi(argv[1])) : 15};
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    std::optional<orvalis::bench::ScopeRadio> radio = orvalis::bench::start_scope_radio(20);
    if (!radio) {
        std::fprintf(stderr, "civsim n'a pas démarré\n");
        return 2;
    }
    Result gl_sum, gpu_sum;
    auto add = [](Result &sum, const Result &r) {
        sum.scope.total += r.scope.total;
        sum.scope.rasteriser += r.scope.rasteriser;
        sum.idle.total += r.idle.total;
        sum.idle.rasteriser += r.idle.rasteriser;
        sum.scope.link += r.scope.link;
        sum.idle.link += r.idle.link;
    };
    std::vector<std::pair<const char *, Result>> turns;
    for (int i = 0; i < rounds; ++i) {
        const std::string n = std::to_string(i);
        const std::optional<Result> gl =
            run_once(radio->path, plat::gui::RendererKind::OpenGL, phase, ("gl" + n).c_str());
        const std::optional<Result> gpu =
            run_once(radio->path, plat::gui::RendererKind::Gpu, phase, ("gpu" + n).c_str());
        if (!gl || !gpu) {
            radio->stop();
            std::printf("ÉCHEC : une mesure n'a pas abouti\n");
            return 2;
        }
        add(gl_sum, *gl);
        add(gpu_sum, *gpu);
        turns.emplace_back("OpenGL", *gl);
        turns.emplace_back("GPU", *gpu);
    }
    radio->stop();
    for (const auto &[name, r] : turns)
        print(name, r);
    std::printf("GPU / OpenGL sur %d tours de %lld s, tout le processus : scope %.2f, repos %.2f\n", rounds,
                static_cast<long long>(phase.count()), ratio(gpu_sum.scope.total, gl_sum.scope.total),
                ratio(gpu_sum.idle.total, gl_sum.idle.total));
    const double scope_ratio = ratio(gpu_sum.scope.drawing(), gl_sum.scope.drawing());
    const double idle_ratio = ratio(gpu_sum.idle.drawing(), gl_sum.idle.drawing());
    std::printf("GPU / OpenGL hors liaison radio : scope %.2f, repos %.2f (objectif ≤ 1)\n", scope_ratio, idle_ratio);
    const bool ok = scope_ratio <= 1.0 && idle_ratio <= 1.0;
    std::printf("%s\n", ok ? "OK" : "AU-DESSUS");
    return ok ? 0 : 1;
}
