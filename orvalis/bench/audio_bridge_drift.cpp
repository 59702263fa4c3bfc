// The RX bridge over a long run, on each sound server there is: a
// PulseAudio daemon of the benchmark's own and, where it is installed,
// PipeWire with its PulseAudio service (headless, in a runtime folder and a
// D-Bus session of its own). On each, two bridges run at once: a 44.1 kHz
// stereo codec and a 48 kHz mono codec, each to 48 kHz stereo speakers of its
// own. A 1 kHz tone plays into both codecs all through the run; each codec's
// monitor and each speakers' monitor are recorded. The tone's onset gives the
// bridge's delay at the start and its end the delay after the run; the gaps
// are counted at the speakers and at the codec (the source), along with what
// the bridge itself counted.
//
// orvalis_bench_audio_bridge_drift [minutes (10)] [pulse|pipewire|both (both)]
#include "../tests/audio/tone_bridge.hpp"
#include "bench_sound_servers.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "gui/app/desk_services.hpp"
#include "platform/sys.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace orvalis;
using orvalis::test::ToneBridge;
using namespace plat::audio::testing;

namespace {

std::optional<double> delay_ms(const Recorder &in, size_t in_at, const Recorder &out, size_t out_at) {
    const auto a = in.time_of(in_at), b = out.time_of(out_at);
    if (!a || !b) return std::nullopt;
    return duration<double, std::milli>(*b - *a).count();
}

std::string ms_text(std::optional<double> v) {
    if (!v) return "none";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f ms", *v);
    return buf;
}

// One server: both bridges for `minutes`; false when it could not be set up.
bool run_on_server(const char *server, double minutes) {
    plat::audio::set_backend(nullptr); // the next one reaches this server
    const std::string pid = std::to_string(::getpid());
    ToneBridge sides[2] = {{"44.1 kHz stereo -> 48 kHz", 44100, 2}, {"48 kHz mono -> 48 kHz", 48000, 1}};
    for (auto &s : sides)
        if (!s.make_sinks(pid + "_" + std::to_string(s.rate))) return false;
    for (auto &s : sides)
        if (!s.make_peers()) return false;
    for (auto &s : sides)
        if (!bench::wait_until([&] { return s.rendering(); }, seconds(20))) return false;
    for (auto &s : sides) {
        if (auto st = s.start(); !st) {
            std::fprintf(stderr, "%s: %s\n", server, st.error().text.c_str());
            return false;
        }
    }
    std::this_thread::sleep_for(seconds(3)); // the streams settle on the latency asked for
    for (auto &s : sides) {
        s.in->watch_from_now();
        s.out->watch_from_now();
        s.tone->on(true);
    }
    const auto span = duration_cast<steady_clock::duration>(duration<double>(minutes * 60));
    const auto t0 = steady_clock::now();
    while (steady_clock::now() - t0 < span)
        std::this_thread::sleep_for(milliseconds(200));
    for (auto &s : sides)
        s.tone->on(false);
    std::this_thread::sleep_for(seconds(1));

    std::printf("%s, %.1f min:\n", server, duration<double>(steady_clock::now() - t0).count() / 60);
    for (auto &s : sides) {
        const ToneWatch in = s.in->watch(), out = s.out->watch();
        std::optional<double> start, end;
        if (in.first() && out.first()) start = delay_ms(*s.in, *in.first(), *s.out, *out.first());
        if (in.last() && out.last()) end = delay_ms(*s.in, *in.last(), *s.out, *out.last());
        const auto &c = *s.counts;
        const auto &b = *s.app->audio.rx_bridge;
        std::printf("  %-26s delay at start %s, at the end %s; gaps %zu at the speakers (%zu at the codec); "
                    "bridge: %llu silent samples in %llu underruns, %llu late captures, %llu late playback asks, "
                    "%llu dropped, rate %u Hz, cushion %.1f ms; the server ran the playback dry %llu times\n",
                    s.what, ms_text(start).c_str(), ms_text(end).c_str(), out.gaps(), in.gaps(),
                    (unsigned long long)c.silence.load(), (unsigned long long)c.underruns.load(),
                    (unsigned long long)c.late_captures.load(), (unsigned long long)c.late_plays.load(),
                    (unsigned long long)c.dropped.load(), c.rate.load(),
                    1000.0 * double(c.cushion.load()) / double(s.rate * s.channels),
                    (unsigned long long)b.playback_stream->stats().underruns);
        stop_rx_bridge(*s.app);
    }
    std::fflush(stdout);
    plat::audio::set_backend(nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const double minutes = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 10.0;
    const std::string which = argc > 2 ? argv[2] : "both";
    bench::bridge_desk_services();
    const int failed = bench::on_sound_servers(which, [&](const char *server) { return run_on_server(server, minutes); });
    return failed ? 1 : 0;
}
