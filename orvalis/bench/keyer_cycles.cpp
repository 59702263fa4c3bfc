// The beacon loop against the simulated radio: ten cycles of a 2 s
// transmission playing a 2 s sample on a null sink and a 3 s receive
// interval, with frames every 50 ms as the loop's repaint request gives them.
// Reports how long each transmission lasted at the radio (from its transmit
// on to its transmit off) and the CPU share of the process while the loop
// waits in its receive intervals.
#include "../tests/audio/tone_files.hpp"
#include "bench_proc.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace orvalis;
using namespace plat::audio::testing;

namespace {

bool is_ptt(const civsim::ReceivedFrame &f, uint8_t on) {
    const auto &b = f.bytes;
    return b.size() >= 8 && b[4] == 0x1C && b[5] == 0x00 && b[6] == on;
}

} // namespace

int main(int argc, char **argv) {
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!sound_server_up()) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    auto &s = desk_services();
    s.notice = [](std::string_view) {};
    s.error_line = [](std::string_view l) { std::fprintf(stderr, "%.*s\n", int(l.size()), l.data()); };
    s.save_settings = [](const App &) {};

    const auto dir = std::filesystem::temp_directory_path() / ("orvalis_keyer_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    NullSink sink("Balise_bench_" + std::to_string(::getpid()));
    if (!sink.ok()) return 1;

    civsim::Simulator sim;
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "civsim: %s\n", error.c_str());
        return 1;
    }
    App app;
    app.link.port_name = sim.device_path();
    app.radio.last_edit = desk_now() - seconds(10);
    if (!orvalis::test::set_up_beacon(app.keyer, sink.description()) || !connect_radio(app, {})) return 1;

    constexpr auto kFrame = milliseconds(50);
    auto next = steady_clock::now();
    const auto frame = [&] {
        next += kFrame;
        std::this_thread::sleep_until(next);
        drain_radio_events(app, desk_now());
        keyer_step(app, desk_now());
    };
    const auto limit = steady_clock::now() + seconds(20);
    while (!app.link.radio_alive && steady_clock::now() < limit)
        frame();
    if (!app.link.radio_alive) return 1;
    // The desk pushes its stored levels once the radio answers; the loop
    // starts after them, as an operator would.
    for (const auto settle = steady_clock::now() + seconds(3); steady_clock::now() < settle;)
        frame();
    sim.clear_received();

    app.keyer.running = true;
    app.keyer.state = 0;
    double waiting_cpu = 0, waiting_wall = 0;
    int ended = 0;
    uint8_t last_state = 0;
    double cpu0 = 0;
    steady_clock::time_point wall0;
    const auto end = steady_clock::now() + seconds(cycles * 5 + 10);
    while (ended < cycles && steady_clock::now() < end) {
        frame();
        const uint8_t st = app.keyer.state;
        if (st == 2 && last_state != 2) {
            cpu0 = ::bench::own_process_cpu_seconds();
            wall0 = steady_clock::now();
        } else if (st != 2 && last_state == 2) {
            waiting_cpu += ::bench::own_process_cpu_seconds() - cpu0;
            waiting_wall += duration<double>(steady_clock::now() - wall0).count();
            ++ended;
        }
        last_state = st;
    }
    stop_keyer_loop(app, desk_now());
    for (int i = 0; i < 20; ++i)
        frame();
    disconnect_radio(app);

    std::vector<double> keyed_ms;
    bool keyed = false;
    civsim::TimePoint on{};
    for (const auto &f : sim.received()) {
        if (is_ptt(f, 1) && !keyed) {
            keyed = true;
            on = f.at;
        }
        if (is_ptt(f, 0) && keyed) {
            keyed_ms.push_back(duration<double, std::milli>(f.at - on).count());
            keyed = false;
        }
    }
    // The last transmission was cut by the stop.
    if (keyed_ms.size() > size_t(cycles)) keyed_ms.resize(size_t(cycles));
    std::printf("keyer: %zu transmissions of 2 s measured at the radio (transmit on to transmit off)\n",
                keyed_ms.size());
    double worst = 0;
    for (size_t i = 0; i < keyed_ms.size(); ++i) {
        std::printf("  %zu: %.1f ms (%+.1f)\n", i + 1, keyed_ms[i], keyed_ms[i] - 2000.0);
        worst = std::max(worst, std::abs(keyed_ms[i] - 2000.0));
    }
    std::printf("largest deviation from 2000 ms: %.1f ms\n", worst);
    std::printf("while waiting (%d receive intervals, %.1f s): %.2f %% of a core for the whole process (simulated "
                "radio included)\n",
                ended, waiting_wall, waiting_wall > 0 ? 100.0 * waiting_cpu / waiting_wall : 0.0);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
