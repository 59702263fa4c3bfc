// The RX bridge beside the sound server's own module-loopback (latency_msec
// 30), both from the same codec null sink, each to speakers of its own: a
// 1 kHz tone plays into the codec all through the run, its level dipped for
// 40 ms every half second as a mark. The codec's monitor and both speakers'
// monitors are recorded. Three stretches follow one another: a quiet
// machine (as the machine is: its load average is printed), a machine made
// busy by the benchmark itself, and the quiet machine after it, where the
// bridge comes back down; the busy machine is made by busy loops, by a
// build of this project, or by each in turn, each followed by its quiet
// stretch. For each stretch and each of the two: the gaps of
// its own (a run of near-silence of 1 ms or more that the codec's recording
// does not have at that point, since the tone player also stutters on a busy
// machine), the delay of the marks (median and 99th percentile), and for the
// bridge the buffering it reached. Run on a PulseAudio daemon of the
// benchmark's own and, where it is installed, on PipeWire with its
// PulseAudio service.
//
// orvalis_bench_audio_bridge_loopback [seconds a stretch (90)] [seconds after the load (150)]
//                                     [pulse|pipewire|both (both)] [loops|build|both (both)]
#include "bench_sound_servers.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "gui/app/desk_services.hpp"
#include "platform/sys.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;
using namespace orvalis;
using namespace plat::audio::testing;

namespace {

constexpr int kRate = 48000, kCodecChannels = 2; // the null sinks' own
constexpr float kLevel = 0.5f, kMarkLevel = 0.25f;
constexpr int kMarkEveryMs = 500, kMarkMs = 40;

// The last minute's load average, which lags, and the tasks running now.
std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen, running;
    f >> one >> five >> fifteen >> running;
    if (one.empty()) return "?";
    return one + " (" + running.substr(0, running.find('/')) + " running)";
}

enum class Load { Loops, Build };

// The project's own compile commands, each writing its object and nothing
// else into `out`, for a build's jobs to run over and over.
std::vector<std::string> compile_commands(const std::string &out) {
    std::vector<std::string> cmds;
    std::ifstream f(BENCH_COMPILE_COMMANDS);
    const auto db = nlohmann::json::parse(f, nullptr, false);
    if (!db.is_array()) return cmds;
    for (const auto &e : db) {
        if (!e.contains("command") || !e.contains("directory")) continue;
        std::istringstream words(e["command"].get<std::string>());
        std::string w, cmd = "cd '" + e["directory"].get<std::string>() + "' &&";
        while (words >> w) {
            if (w == "-MD") continue;
            if (w == "-MT" || w == "-MF" || w == "-o") {
                std::string skipped;
                words >> skipped;
                if (w == "-o") cmd += " -o " + out + "/" + std::to_string(cmds.size()) + ".o";
                continue;
            }
            cmd += " " + w;
        }
        cmds.push_back(cmd + " >/dev/null 2>&1");
    }
    return cmds;
}

// The busy machine, per processor two memory-churning loops (dd of 64 MB
// blocks from /dev/zero) and either one loop that starts a process after
// another and one busy loop, or three jobs of a build of this project (its
// own compile commands, over and over, objects to a folder of the
// benchmark's). Each a child of its own, ended by its id.
class BusyMachine {
public:
    // Each ends by itself after `limit` should the benchmark not end it.
    BusyMachine(Load load, seconds limit) : limit_(std::to_string(limit.count())) {
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::string> jobs;
        if (load == Load::Build) {
            char tmpl[] = "/tmp/bridge-bench-build-XXXXXX";
            if (mkdtemp(tmpl)) dir_ = tmpl;
            const auto cmds = dir_.empty() ? std::vector<std::string>{} : compile_commands(dir_);
            for (unsigned j = 0; !cmds.empty() && j < 3 * cpus; ++j) {
                const std::string script = dir_ + "/job" + std::to_string(j) + ".sh";
                std::ofstream sh(script);
                sh << "while :; do\n";
                for (size_t i = j * cmds.size() / (3 * cpus), n = 0; n < cmds.size(); ++n)
                    sh << cmds[(i + n) % cmds.size()] << "\n";
                sh << "done\n";
                jobs.push_back(script);
            }
        }
        for (unsigned i = 0; i < cpus; ++i) {
            for (int k = 0; k < 2; ++k)
                add({"dd", "if=/dev/zero", "of=/dev/null", "bs=64M"});
            if (load == Load::Loops) {
                add({"sh", "-c", "while :; do /bin/true; done"});
                add({"sh", "-c", "while :; do :; done"});
            }
        }
        for (const auto &j : jobs)
            add({"sh", j});
        what_ = "per processor (" + std::to_string(cpus) + "): 2 memory-churning loops (dd, 64 MB blocks), ";
        if (load == Load::Loops)
            what_ += "1 loop starting processes, 1 busy loop";
        else if (!jobs.empty())
            what_ += "3 jobs of a build of this project (its compile commands, over and over)";
        else
            what_ += "no build: the project's compile commands were not found (" BENCH_COMPILE_COMMANDS ")";
    }
    ~BusyMachine() {
        children_.clear();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;
    // What was started, as the stretch's heading says it.
    const std::string &what() const { return what_; }

private:
    // Under timeout, which leads the child's process group: the group is
    // ended whole, the loop's last process with it.
    void add(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"timeout", limit_});
        children_.push_back(std::make_unique<Child>(argv, false, true));
    }
    std::string limit_, dir_, what_;
    std::vector<std::unique_ptr<Child>> children_;
};

// The tone's level in a recording: the median of its 1 ms peaks. Servers
// differ in how they mix the mono tone into the null sinks' channels, so
// the levels below are taken against it (0.5 where nothing is mixed).
constexpr size_t kPeriod = kRate / 1000; // of the tone

// The peak of the tone period at `at`, which the caller keeps within x.
float peak_at(const std::vector<float> &x, size_t at) {
    float p = 0;
    for (size_t i = at; i < at + kPeriod; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

float tone_level(const std::vector<float> &x, size_t from, size_t to) {
    std::vector<float> peaks;
    for (size_t at = from; at + kPeriod <= std::min(to, x.size()); at += kPeriod)
        peaks.push_back(peak_at(x, at));
    if (peaks.empty()) return kLevel;
    std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
    return peaks[peaks.size() / 2] > 0.01f ? peaks[peaks.size() / 2] : kLevel;
}

// Runs of |x| < 0.05 of 1 ms or more with the tone (> 0.1) on both sides,
// at a tone of 0.5. A run ends at its first sample of 0.05 or more, which
// the tone coming back may pass on its way up to 0.1.
std::vector<size_t> gaps_in(const std::vector<float> &x, size_t from, size_t to) {
    std::vector<size_t> out;
    const float scale = tone_level(x, from, to) / kLevel;
    const size_t min_run = kRate / 1000;
    bool tone = false;
    size_t quiet = 0, start = 0;
    std::optional<size_t> ended; // a run long enough, until the tone is back
    for (size_t i = from; i < std::min(to, x.size()); ++i) {
        const float a = std::abs(x[i]);
        if (a < 0.05f * scale) {
            if (tone && quiet++ == 0) start = i;
            continue;
        }
        if (tone && quiet >= min_run) ended = start;
        quiet = 0;
        if (a > 0.1f * scale) {
            if (ended) out.push_back(*ended);
            ended.reset();
            tone = true;
        }
    }
    return out;
}

// Where each mark begins: the first tone period (1 ms) whose peak is the
// mark's level after periods at the tone's; placed after the tone's last
// peak before it.
std::vector<size_t> marks_in(const std::vector<float> &x, size_t from, size_t to) {
    std::vector<size_t> out;
    const size_t period = kPeriod;
    to = std::min(to, x.size());
    const float scale = tone_level(x, from, to) / kLevel;
    const float high = ((kLevel + kMarkLevel) / 2 + 0.05f) * scale, low = ((kLevel + kMarkLevel) / 2 - 0.05f) * scale;
    const float tone = 0.1f * scale;
    int tone_periods = 0;
    for (size_t at = from; at + 3 * period <= to; at += period) {
        const float p = peak_at(x, at);
        if (p > high) {
            ++tone_periods;
            continue;
        }
        if (tone_periods >= 20 && p < low && p > tone && peak_at(x, at + period) < low && peak_at(x, at + period) > tone) {
            size_t last = at;
            while (last > at - period && std::abs(x[last - 1]) <= high)
                --last;
            out.push_back(last);
            at += 10 * period; // past the mark
        }
        tone_periods = 0;
    }
    return out;
}

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::ceil(p * double(v.size() - 1)))];
}

struct Recording {
    Recorder *rec;
    std::vector<float> x;
};

struct Figures {
    size_t own_gaps = 0, gaps = 0;
    std::vector<double> own_at_s; // seconds into the stretch, at the source
    std::vector<double> delays_ms;
};

// The marks' delays from the codec to an output, and the output's gaps that
// the codec's recording has not at the same point. Both ranges are what the
// recordings held at the same two instants: the output's is taken later by
// its delay.
Figures compare(const Recording &src, size_t src_from, size_t src_to, const Recording &dst, size_t dst_from,
                size_t dst_to, steady_clock::time_point start) {
    Figures f;
    const auto t = [](const Recording &r, size_t i) { return r.rec->source_time(i); };
    std::vector<std::pair<steady_clock::time_point, double>> delays;
    const auto dst_marks = marks_in(dst.x, dst_from, dst_to + kRate / 2);
    std::vector<steady_clock::time_point> dst_times;
    for (size_t m : dst_marks)
        if (const auto at = t(dst, m)) dst_times.push_back(*at);
    for (size_t m : marks_in(src.x, src_from, src_to)) {
        const auto a = t(src, m);
        if (!a) continue;
        for (const auto b : dst_times) {
            const double d = duration<double, std::milli>(b - *a).count();
            if (d > 0 && d < kMarkEveryMs - 50) {
                delays.push_back({*a, d});
                f.delays_ms.push_back(d);
                break;
            }
        }
    }
    std::vector<steady_clock::time_point> src_gaps;
    for (size_t g : gaps_in(src.x, src_from, src_to))
        if (const auto at = t(src, g)) src_gaps.push_back(*at);
    const double typical = pct(f.delays_ms, 0.5);
    const auto shift = size_t(typical * kRate / 1000);
    for (size_t g : gaps_in(dst.x, dst_from + shift, dst_to + shift)) {
        ++f.gaps;
        const auto at = t(dst, g);
        if (!at) continue;
        // The delays of the marks on either side of it, as the source was
        // then: a delay that grows (the bridge's buffering) moves the gaps
        // it passes on, and the stretch's median is far from it at the start.
        std::optional<double> before, after;
        for (const auto &[when, ms] : delays) {
            if (when + duration_cast<steady_clock::duration>(duration<double, std::milli>(ms)) <= *at)
                before = ms;
            else if (!after)
                after = ms;
        }
        const bool inherited = std::any_of(src_gaps.begin(), src_gaps.end(), [&](auto s) {
            const double lag = duration<double, std::milli>(*at - s).count();
            const auto near = [&](std::optional<double> d) { return d && std::abs(lag - *d) < 40; };
            return near(before) || near(after) || (!before && !after && std::abs(lag - typical) < 40);
        });
        if (inherited) continue;
        ++f.own_gaps;
        const double d = before ? *before : after ? *after : typical;
        f.own_at_s.push_back(duration<double>(*at - start).count() - d / 1000);
    }
    return f;
}

// What the bridge's buffering came to over a stretch, sampled as it runs.
struct Buffering {
    double ahead_ms = 0, cushion_ms = 0, most_ahead_ms = 0, most_cushion_ms = 0;
    void sample(const BridgeCounts &c) {
        ahead_ms = 1000.0 * double(c.ahead.load()) / double(kCodecChannels * kRate);
        cushion_ms = 1000.0 * double(c.cushion.load()) / double(kCodecChannels * kRate);
        most_ahead_ms = std::max(most_ahead_ms, ahead_ms);
        most_cushion_ms = std::max(most_cushion_ms, cushion_ms);
    }
};

// With BRIDGE_TRACE set, each change of the bridge's events and buffering
// on standard error as it runs, seconds into the stretch.
class Trace {
public:
    Trace(plat::audio::Stream *capture, plat::audio::Stream *playback, const BridgeCounts &c,
          steady_clock::time_point t0)
        : on_(std::getenv("BRIDGE_TRACE") != nullptr), capture_(capture), playback_(playback), c_(c), t0_(t0) {
        last_ = now();
    }
    void look() {
        if (!on_) return;
        const auto n = now();
        if (std::equal(n.begin(), n.begin() + 8, last_.begin())) return;
        std::fprintf(stderr, "%6.1f s: server dry %+lld, queue dry %+lld, late captures %+lld, late plays %+lld, "
                             "dropped %+lld, capture overruns %+lld; ahead %.0f ms, cushion %.0f ms, rate %u; "
                             "captured %+lld, played %+lld\n",
                     duration<double>(steady_clock::now() - t0_).count(), n[0] - last_[0], n[1] - last_[1],
                     n[2] - last_[2], n[3] - last_[3], n[4] - last_[4], n[7] - last_[7],
                     1000.0 * double(n[5]) / double(kCodecChannels * kRate),
                     1000.0 * double(n[6]) / double(kCodecChannels * kRate), unsigned(c_.rate.load()),
                     n[8] - last_[8], n[9] - last_[9]);
        last_ = n;
    }

private:
    // The events and buffering first, which tell a change; then what was
    // captured and played since.
    std::array<long long, 10> now() const {
        return {(long long)playback_->stats().underruns, (long long)c_.underruns.load(),
                (long long)c_.late_captures.load(), (long long)c_.late_plays.load(), (long long)c_.dropped.load(),
                (long long)c_.ahead.load(), (long long)c_.cushion.load(), (long long)capture_->stats().overruns,
                (long long)c_.captured.load(), (long long)c_.played.load()};
    }
    bool on_;
    plat::audio::Stream *capture_, *playback_;
    const BridgeCounts &c_;
    steady_clock::time_point t0_;
    std::array<long long, 10> last_{};
};

struct Stretch {
    std::string what;
    double seconds = 0;
    std::string load_at_start, load_at_end;
    std::optional<double> cpu_waited; // share of the stretch some thread waited for a processor
    steady_clock::time_point start;
    size_t from[3] = {}, to[3] = {};
    Buffering buffering;
    uint64_t underflows = 0, ran_dry = 0, dropped = 0;
};

std::string ms_figures(const Figures &f, double seconds) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "own gaps %zu (%.1f a minute; %zu gaps heard in all)", f.own_gaps,
                  60.0 * double(f.own_gaps) / seconds, f.gaps);
    std::string out = buf;
    for (size_t i = 0; i < f.own_at_s.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.1f s", i == 0 ? " at " : ", ", f.own_at_s[i]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "; delay median %.1f ms, 99 %% %.1f ms (%zu marks)", pct(f.delays_ms, 0.5),
                  pct(f.delays_ms, 0.99), f.delays_ms.size());
    return out + buf;
}

bool run_on_server(const char *server, int stretch_s, int after_s, const std::vector<Load> &loads) {
    plat::audio::set_backend(nullptr); // the next one reaches this server
    const std::string pid = std::to_string(::getpid());
    NullSink codec("Codec_" + pid, kRate, kCodecChannels), speakers("Enceintes_" + pid), looped("Boucle_" + pid);
    if (!codec.ok() || !speakers.ok() || !looped.ok()) return false;
    const auto loaded = plat::run_process({"pactl", "load-module", "module-loopback", "source=" + codec.monitor(),
                                           "sink=" + looped.name(), "latency_msec=30"});
    if (!loaded || loaded->exit_code != 0) {
        std::fprintf(stderr, "%s: module-loopback not loaded\n", server);
        return false;
    }
    const std::string loop_module = loaded->out.substr(0, loaded->out.find_first_of("\r\n"));
    if (!bench::wait_until(
            [&] {
                return find_audio_device(devices_of(plat::audio::Direction::Playback), speakers.description())
                    .has_value();
            },
            seconds(10)))
        return false;
    TonePlayer tone(codec.name(), 1000, kLevel, false, kRate,
                    {milliseconds(kMarkEveryMs), milliseconds(kMarkMs), kMarkLevel});
    Recorder in(codec.monitor()), out(speakers.monitor()), loop(looped.monitor());
    Recorder *recs[3] = {&in, &out, &loop};
    if (!tone.ok() || !in.ok() || !out.ok() || !loop.ok()) return false;
    // A new null sink renders nothing until its first long block has passed.
    if (!bench::wait_until([&] { return in.received() > 24000 && out.received() > 24000 && loop.received() > 24000; },
                    seconds(20)))
        return false;
    App app;
    app.audio.audio_input_device = "Monitor of " + codec.description();
    app.audio.audio_monitor_device = speakers.description();
    if (auto st = start_rx_bridge(app); !st) {
        std::fprintf(stderr, "%s: %s\n", server, st.error().text.c_str());
        return false;
    }
    const auto counts = app.audio.rx_bridge->counts;
    std::this_thread::sleep_for(seconds(3)); // the streams settle on the buffering asked for
    tone.on(true);
    std::this_thread::sleep_for(seconds(1));

    std::vector<Stretch> stretches;
    const auto run = [&](const std::string &what, int secs, std::optional<Load> busy) {
        Stretch s;
        s.what = what;
        std::unique_ptr<BusyMachine> load;
        if (busy) {
            load = std::make_unique<BusyMachine>(*busy, seconds(secs + 60));
            s.what += " (" + load->what() + ")";
        }
        s.load_at_start = load_average();
        for (int i = 0; i < 3; ++i)
            s.from[i] = recs[i]->received();
        const uint64_t under0 = app.audio.rx_bridge->playback_stream->stats().underruns;
        const uint64_t dry0 = counts->underruns, drop0 = counts->dropped;
        const auto wait0 = plat::cpu_wait_total();
        const auto t0 = s.start = steady_clock::now();
        s.buffering.sample(*counts);
        Trace trace(app.audio.rx_bridge->capture_stream.get(), app.audio.rx_bridge->playback_stream.get(), *counts,
                    t0);
        while (steady_clock::now() - t0 < seconds(secs)) {
            std::this_thread::sleep_for(milliseconds(100));
            s.buffering.sample(*counts);
            trace.look();
        }
        s.seconds = duration<double>(steady_clock::now() - t0).count();
        if (const auto wait1 = plat::cpu_wait_total(); wait0 && wait1)
            s.cpu_waited = duration<double>(*wait1 - *wait0).count() / s.seconds;
        for (int i = 0; i < 3; ++i)
            s.to[i] = recs[i]->received();
        s.load_at_end = load_average();
        s.underflows = app.audio.rx_bridge->playback_stream->stats().underruns - under0;
        s.ran_dry = counts->underruns - dry0;
        s.dropped = counts->dropped - drop0;
        stretches.push_back(s);
    };
    run("quiet machine", stretch_s, std::nullopt);
    for (const Load l : loads) {
        run("busy machine", stretch_s, l);
        run("quiet machine after the load", after_s, std::nullopt);
    }
    tone.on(false);
    std::this_thread::sleep_for(seconds(1));
    stop_rx_bridge(app);
    plat::run_process({"pactl", "unload-module", loop_module});

    Recording r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = {recs[i], recs[i]->last(1e9)};
    std::printf("%s:\n", server);
    for (const auto &s : stretches) {
        const Figures bridge = compare(r[0], s.from[0], s.to[0], r[1], s.from[1], s.to[1], s.start);
        const Figures loopback = compare(r[0], s.from[0], s.to[0], r[2], s.from[2], s.to[2], s.start);
        const size_t source_gaps = gaps_in(r[0].x, s.from[0], s.to[0]).size();
        const std::string waited =
            s.cpu_waited ? ", some thread waited for a processor " + std::to_string(std::lround(*s.cpu_waited * 100)) +
                               " % of the time"
                         : "";
        std::printf("  %s, %.0f s, load average %s at the start, %s at the end%s; %zu gaps at the codec:\n",
                    s.what.c_str(), s.seconds, s.load_at_start.c_str(), s.load_at_end.c_str(), waited.c_str(),
                    source_gaps);
        std::printf("    bridge:   %s\n", ms_figures(bridge, s.seconds).c_str());
        std::printf("              kept ahead at the server %.0f ms at the end (%.0f at most), queue's cushion %.0f "
                    "ms (%.0f at most); the server ran it dry %llu times, the queue %llu times, %llu samples "
                    "dropped\n",
                    s.buffering.ahead_ms, s.buffering.most_ahead_ms, s.buffering.cushion_ms,
                    s.buffering.most_cushion_ms, (unsigned long long)s.underflows, (unsigned long long)s.ran_dry,
                    (unsigned long long)s.dropped);
        std::printf("    loopback: %s\n", ms_figures(loopback, s.seconds).c_str());
        // Gaps of both outputs at one moment that the codec has not: the
        // server's own (its sinks' rendering held up), not the bridge's.
        const size_t both = size_t(std::count_if(bridge.own_at_s.begin(), bridge.own_at_s.end(), [&](double b) {
            return std::any_of(loopback.own_at_s.begin(), loopback.own_at_s.end(),
                               [&](double l) { return std::abs(b - l) < 0.05; });
        }));
        std::printf("    own gaps of both at the same moment: %zu\n", both);
    }
    std::fflush(stdout);
    plat::audio::set_backend(nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    const int stretch_s = argc > 1 ? std::max(10, std::atoi(argv[1])) : 90;
    const int after_s = argc > 2 ? std::max(10, std::atoi(argv[2])) : 150;
    const std::string which = argc > 3 ? argv[3] : "both";
    const std::string load = argc > 4 ? argv[4] : "both";
    std::vector<Load> loads;
    if (load == "loops" || load == "both") loads.push_back(Load::Loops);
    if (load == "build" || load == "both") loads.push_back(Load::Build);
    if (loads.empty()) {
        std::fprintf(stderr, "load: loops, build or both, not \"%s\"\n", load.c_str());
        return 2;
    }
    bench::bridge_desk_services();
    const int failed = bench::on_sound_servers(
        which, [&](const char *server) { return run_on_server(server, stretch_s, after_s, loads); });
    return failed ? 1 : 0;
}
