// The RX bridge between two null sinks of the sound server: a tone switched
// on and off is played into the one that stands for the radio's codec; both
// sinks' monitors are recorded, and the onset's arrival at the speakers'
// monitor is compared with its arrival at the codec's. Reports that added
// latency, the underruns and overruns the streams saw, and the CPU share of
// the sound threads. Then the sound server is stopped for a while and
// resumed, and the tone's delay measured again from a second after. Last
// the cost of one frame's retry of a bridge whose device is missing. The
// server is one of the benchmark's own, so that it may stop it.
#include "bench_proc.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/desk_services.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace orvalis;
using namespace plat::audio::testing;

namespace {

// CPU seconds of this process's threads run by libpulse's threaded loops.
double sound_thread_seconds() {
    return ::bench::thread_cpu_seconds(::getpid(), "threaded-ml");
}

std::string unique(const char *base) {
    return std::string(base) + "_bench_" + std::to_string(::getpid());
}

template <class P> bool wait_until(P pred, milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    const int span_s = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int stall_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    PrivateSoundServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    desk_services().notice = [](std::string_view) {};
    desk_services().error_line = [](std::string_view l) { std::fprintf(stderr, "%.*s\n", int(l.size()), l.data()); };

    NullSink codec(unique("Codec"));
    NullSink speakers(unique("Enceintes"));
    if (!codec.ok() || !speakers.ok()) return 1;
    App app;
    app.audio.audio_input_device = "Monitor of " + codec.description();
    app.audio.audio_monitor_device = speakers.description();
    if (!wait_until(
            [&] {
                return find_audio_device(devices_of(plat::audio::Direction::Playback), speakers.description())
                    .has_value();
            },
            seconds(10)))
        return 1;

    // The tone player and both recorders; made again after a stall, which
    // they would otherwise add a backlog of their own to.
    std::optional<TonePlayer> tone;
    std::optional<Recorder> in, out;
    const auto peers = [&] {
        tone.reset();
        in.reset();
        out.reset();
        tone.emplace(codec.name(), 1000, 0.5f, false);
        in.emplace(codec.monitor());
        out.emplace(speakers.monitor());
        return tone->ok() && in->ok() && out->ok();
    };
    if (!peers()) return 1;
    // A new null sink renders nothing until its first long block has passed:
    // the bridge starts once both sinks run, so that this is not counted.
    if (!wait_until([&] { return in->received() > 24000 && out->received() > 24000; }, seconds(20))) return 1;
    if (auto st = start_rx_bridge(app); !st) {
        std::fprintf(stderr, "%s\n", st.error().text.c_str());
        return 1;
    }
    std::this_thread::sleep_for(seconds(3)); // the streams settle on the low latency asked for

    // From a tone switched on for 200 ms: its onset at the speakers' monitor
    // less its onset at the codec's, if both came within 300 ms.
    const auto onset_delay_ms = [&]() -> std::optional<double> {
        const size_t in_from = in->received(), out_from = out->received();
        tone->on(true);
        std::this_thread::sleep_for(milliseconds(200));
        tone->on(false);
        std::optional<steady_clock::time_point> a, b;
        wait_until([&] { return (a = in->first_above(0.1f, in_from)) && (b = out->first_above(0.1f, out_from)); },
                   milliseconds(300));
        if (!a || !b) return std::nullopt;
        return duration<double, std::milli>(*b - *a).count();
    };

    const double sound0 = sound_thread_seconds(), proc0 = ::bench::own_process_cpu_seconds();
    const auto wall0 = steady_clock::now();
    std::vector<double> added_ms;
    int missed = 0;
    while (steady_clock::now() - wall0 < seconds(span_s)) {
        if (const auto d = onset_delay_ms())
            added_ms.push_back(*d);
        else
            ++missed;
        std::this_thread::sleep_for(milliseconds(300));
    }
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    const double sound = sound_thread_seconds() - sound0, proc = ::bench::own_process_cpu_seconds() - proc0;
    const auto cs = app.audio.rx_bridge->capture_stream->stats();
    const auto ps = app.audio.rx_bridge->playback_stream->stats();

    std::sort(added_ms.begin(), added_ms.end());
    const auto pct = [&](double p) { return added_ms.empty() ? 0.0 : added_ms[size_t(p * (added_ms.size() - 1))]; };
    std::printf("RX bridge between two null sinks for %.0f s: %zu onsets (%d missed)\n", wall, added_ms.size(), missed);
    std::printf("added latency: median %.1f ms, 10 %% %.1f ms, 90 %% %.1f ms, max %.1f ms\n", pct(0.5), pct(0.1),
                pct(0.9), added_ms.empty() ? 0.0 : added_ms.back());
    std::printf("underruns %llu, overruns %llu (capture), underruns %llu, overruns %llu (playback)\n",
                (unsigned long long)cs.underruns, (unsigned long long)cs.overruns, (unsigned long long)ps.underruns,
                (unsigned long long)ps.overruns);
    std::printf("sound threads %.2f %% of a core, whole process %.2f %% (recorders and player included)\n",
                100.0 * sound / wall, 100.0 * proc / wall);

    server.stall();
    std::this_thread::sleep_for(seconds(stall_s));
    server.resume();
    const auto resumed = steady_clock::now();
    if (!peers()) return 1;
    std::this_thread::sleep_until(resumed + seconds(1));
    std::printf("after the sound server stopped for %d s:", stall_s);
    for (int i = 0; i < 8; ++i) {
        const double at = duration<double>(steady_clock::now() - resumed).count();
        if (const auto d = onset_delay_ms())
            std::printf(" %.1f s: %.1f ms,", at, *d);
        else
            std::printf(" %.1f s: none,", at);
        std::this_thread::sleep_for(milliseconds(300));
    }
    std::printf("\n");
    stop_rx_bridge(app);

    // A bridge that cannot start is tried again every frame.
    desk_services().error_line = [](std::string_view) {};
    app.link.link_open = app.link.radio_alive = app.audio.rx_audio_monitor = true;
    app.audio.audio_input_device = "Absent";
    constexpr int frames = 20000;
    const auto t0 = steady_clock::now();
    const double c0 = ::bench::own_process_cpu_seconds();
    for (int i = 0; i < frames; ++i)
        update_audio_bridges(app);
    const double per = duration<double, std::micro>(steady_clock::now() - t0).count() / frames;
    std::printf("failed start retried in a frame: %.2f us (%.2f us of CPU), so %.3f %% of a core at 60 frames/s\n", per,
                (::bench::own_process_cpu_seconds() - c0) * 1e6 / frames, per * 60 / 1e4);
    return 0;
}
