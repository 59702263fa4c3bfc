// The scope window under a streaming radio: the simulated IC-7300 sends 20
// sweeps a second for 30 s while the desk shows the scope window, once with
// a waterfall of each height asked for (100 and 5,000 rows by default).
// Every sweep must reach the waterfall history, the desk must stay under 8 %
// of one core at every height, and a sweep may cost at most 1.5 times what
// it costs at the first height: a sweep's work follows the picture's width,
// not its height. The radio runs in a child process so that only the desk's
// own work is measured.
//
//   orvalis_bench_views_scope [seconds [height...]]   (under an X display)
//
// Under Xvfb, Mesa rasterises in software in threads of this process
// (llvmpipe-N); their share is printed apart and left out of the limits.
#include "bench_scope_radio.hpp"
#include "gui/app/app_new.hpp"
#include "gui/app/link_control.hpp"
#include "gui/scope/waterfall.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "platform/gui/host.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kCpuLimitPercent = 8.0;
constexpr double kPerSweepRatioLimit = 1.5;

struct Result {
    bool done = false;
    double cpu = 0, raster_cpu = 0, wall = 1;
    uint64_t frames = 0, rows_in_run = 0, rows_total = 0, sent = 0;
    // The desk's own CPU per sweep, the rasteriser left out.
    double per_sweep_ms() const {
        return rows_in_run ? 1000.0 * (cpu - raster_cpu) / static_cast<double>(rows_in_run) : 0.0;
    }
};

// Rows put at the front of the history since the last look. Rows keep their
// place in the deque while others are added in front of them or dropped
// behind them, so the previous newest row tells how many came.
class RowCounter {
public:
    uint64_t count(const std::deque<orvalis::ScopeRow> &h) {
        size_t fresh = h.size();
        if (newest_) {
            fresh = 0;
            while (fresh < h.size() && &h[fresh] != newest_)
                ++fresh;
        }
        newest_ = h.empty() ? nullptr : &h.front();
        total_ += fresh;
        return total_;
    }

private:
    const orvalis::ScopeRow *newest_ = nullptr;
    uint64_t total_ = 0;
};

// The desk with only the scope window open, measuring once sweeps flow.
class ScopeBench final : public plat::gui::App {
public:
    ScopeBench(orvalis::App app, orvalis::bench::ScopeRadio &radio, std::chrono::seconds run,
               plat::RepaintHandle repaint, Result &out)
        : desk_(std::move(app), Clock::now()), radio_(radio), run_(run), out_(out) {
        const auto st = orvalis::connect_radio(desk_.app, std::move(repaint));
        if (!st) std::fprintf(stderr, "connexion : %s\n", st.error().text.c_str());
    }

    bool wants_frame() override { return desk_.wants_frame(); }
    void update(plat::gui::Frame &root) override {
        desk_.update(root);
        ++frames_;
        const auto now = Clock::now();
        const uint64_t rows = rows_.count(desk_.app.scope.waterfall_history);
        switch (phase_) {
        case Phase::Waiting:
            if (rows > 0) {
                phase_ = Phase::Measuring;
                t0_ = now;
                cpu0_ = orvalis::bench::own_cpu_seconds();
                raster0_ = orvalis::bench::rasteriser_cpu_seconds();
                rows0_ = rows;
                frames0_ = frames_;
            } else if (now - start_ > 15s) {
                std::fprintf(stderr, "aucun balayage reçu en 15 s\n");
                failed_ = true;
                root.send(plat::gui::ViewportCommand::close());
            }
            break;
        case Phase::Measuring:
            if (now - t0_ >= run_) {
                out_.cpu = orvalis::bench::own_cpu_seconds() - cpu0_;
                out_.raster_cpu = orvalis::bench::rasteriser_cpu_seconds() - raster0_;
                out_.wall = std::chrono::duration<double>(now - t0_).count();
                out_.rows_in_run = rows - rows0_;
                out_.frames = frames_ - frames0_;
                // Stop the stream, then let the lines in flight arrive.
                desk_.app.scope.scope_enabled = false;
                orvalis::send_command(desk_.app,
                                      orvalis::RadioCommand::flag(orvalis::RadioCommandKind::SetScopeEnabled, false));
                phase_ = Phase::Draining;
                t0_ = now;
            }
            break;
        case Phase::Draining:
            if (now - t0_ >= 1500ms) {
                out_.sent = radio_.sweeps();
                out_.rows_total = rows;
                out_.done = !failed_;
                phase_ = Phase::Done;
                root.send(plat::gui::ViewportCommand::close());
            }
            break;
        case Phase::Done: break;
        }
        root.request_repaint_after(500ms); // keeps the phases moving without input
    }

private:
    enum class Phase { Waiting, Measuring, Draining, Done };
    orvalis::DeskShell desk_;
    orvalis::bench::ScopeRadio &radio_;
    std::chrono::seconds run_;
    Result &out_;
    RowCounter rows_;
    Phase phase_ = Phase::Waiting;
    Clock::time_point start_ = Clock::now(), t0_{};
    double cpu0_ = 0, raster0_ = 0;
    uint64_t rows0_ = 0, frames_ = 0, frames0_ = 0;
    bool failed_ = false;
};

// Prints one run; true when its sweeps all arrived and it kept under the limit.
bool report(size_t height, const Result &r) {
    if (!r.done) return false;
    const double cpu_pct = 100.0 * r.cpu / r.wall;
    std::printf("\nwaterfall de %zu lignes, scope à 20 balayages/s pendant %.1f s : %llu lignes de waterfall, %llu "
                "images du bureau\n",
                height, r.wall, static_cast<unsigned long long>(r.rows_in_run),
                static_cast<unsigned long long>(r.frames));
    std::printf("balayages envoyés par la radio : %llu, lignes arrivées au waterfall : %llu, perdus : %lld\n",
                static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.rows_total),
                static_cast<long long>(r.sent) - static_cast<long long>(r.rows_total));
    const double own_pct = 100.0 * (r.cpu - r.raster_cpu) / r.wall;
    const bool software_gl = r.raster_cpu > 0;
    std::printf("CPU du processus : %.2f s sur %.2f s = %.1f %% d'un cœur\n", r.cpu, r.wall, cpu_pct);
    if (software_gl) {
        std::printf("dont le rastériseur logiciel de Mesa (llvmpipe, faute de GPU) : %.1f %%\n",
                    100.0 * r.raster_cpu / r.wall);
        std::printf("CPU du bureau sans le rastériseur : %.1f %% d'un cœur (limite %.0f %%)\n", own_pct,
                    kCpuLimitPercent);
    } else {
        std::printf("limite %.0f %%\n", kCpuLimitPercent);
    }
    std::printf("coût d'un balayage : %.3f ms de CPU du bureau, %.3f ms avec le rastériseur\n", r.per_sweep_ms(),
                r.rows_in_run ? 1000.0 * r.cpu / static_cast<double>(r.rows_in_run) : 0.0);
    // Under a display without a GPU the rasteriser's share is the display's
    // cost, not the desk's: the limit then applies to the desk without it.
    return r.sent == r.rows_total && (software_gl ? own_pct : cpu_pct) < kCpuLimitPercent;
}

// One run of the desk against its own radio process, with a waterfall of the given height.
std::optional<Result> run_once(std::chrono::seconds run, size_t height) {
    std::optional<orvalis::bench::ScopeRadio> started = orvalis::bench::start_scope_radio(20);
    if (!started) return std::nullopt;
    orvalis::bench::ScopeRadio &radio = *started;

    // A scratch working directory: memories.db and the history file are the run's own.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orvalis_views_scope_" + std::to_string(getpid()) + "_" + std::to_string(height));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    orvalis::AppEnv env;
    env.list_port_names = [] { return std::vector<std::string>{}; };
    orvalis::App app = orvalis::app_new(env);
    app.link.port_name = radio.path;
    app.windows.show_vfo_window = app.windows.show_mid_window = app.windows.show_right_window = false;
    app.scope.scope_show_window = true;
    app.scope.scope_enabled = true;
    app.scope.waterfall_history.clear();
    orvalis::reset_waterfall_picture(app.scope, app.scope.scope_waterfall_width, height);

    plat::gui::HostOptions options;
    options.root.title = "views_scope";
    options.root.app_name = "orvalis_views_scope";
    options.root.inner_size = ImVec2{900, 45};
    Result result;
    const plat::Status st = plat::gui::run(options, [&](plat::gui::Setup &setup) {
        return std::make_unique<ScopeBench>(std::move(app), radio, run, setup.checked_repaint_handle(), result);
    });
    radio.stop();
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(dir, ec);
    if (!st) {
        std::fprintf(stderr, "Error: %s\n", st.error().text.c_str());
        return std::nullopt;
    }
    return result;
}

} // namespace

int main(int argc, char **argv) {
    const std::chrono::seconds run{argc > 1 ? std::atoi(argv[1]) : 30};
    std::vector<size_t> heights;
    for (int i = 2; i < argc; ++i)
        heights.push_back(static_cast<size_t>(std::strtoull(argv[i], nullptr, 10)));
    if (heights.empty()) heights = {100, 5000};
    bool ok = true;
    std::optional<double> first_cost;
    for (size_t height : heights) {
        const std::optional<Result> r = run_once(run, height);
        if (!r) return 2;
        ok = report(height, *r) && ok;
        if (!first_cost) {
            first_cost = r->per_sweep_ms();
        } else if (*first_cost > 0) {
            const double ratio = r->per_sweep_ms() / *first_cost;
            std::printf("coût d'un balayage à %zu lignes : %.2f fois celui à %zu lignes (limite %.1f)\n", height, ratio,
                        heights.front(), kPerSweepRatioLimit);
            ok = ratio <= kPerSweepRatioLimit && ok;
        }
    }
    std::printf("%s\n", ok ? "OK" : "ÉCHEC");
    return ok ? 0 : 1;
}
