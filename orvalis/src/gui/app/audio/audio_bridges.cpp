#include "gui/app/audio/audio_bridges.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/audio/audio_samples.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "gui/app/desk_services.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvalis {

namespace audio = plat::audio;

namespace {

struct BridgeTexts {
    const char *no_capture, *no_playback;
    const char *capture_config, *playback_config;
    const char *capture_format, *playback_format;
    const char *capture_build, *playback_build;
    const char *capture_start, *playback_start;
    const char *capture_error, *playback_error;
    const char *started, *stopped, *start_failed;
};

constexpr BridgeTexts kRx{
    "Périphérique de réception audio RX introuvable",
    "Périphérique d'écoute audio PC introuvable",
    "Erreur format entrée RX : ",
    "Erreur format sortie PC : ",
    "Format d'entrée RX non géré",
    "Format d'écoute PC non géré",
    "Échec d'ouverture flux capture RX : ",
    "Échec d'ouverture flux écoute PC : ",
    "Échec démarrage capture RX : ",
    "Échec démarrage écoute PC : ",
    "Erreur flux capture RX : ",
    "Erreur flux écoute PC : ",
    "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)",
    "Pont audio d'écoute RX désactivé",
    "Échec de l'activation du retour d'écoute RX : ",
};

constexpr BridgeTexts kTx{
    "Microphone d'entrée PC introuvable",
    "Carte son Icom d'émission TX introuvable",
    "Erreur format entrée micro : ",
    "Erreur format sortie TX : ",
    "Format d'entrée micro non géré",
    "Format d'émission TX non géré",
    "Échec d'ouverture flux capture micro : ",
    "Échec d'ouverture flux émission TX : ",
    "Échec démarrage capture micro : ",
    "Échec démarrage émission TX : ",
    "Erreur flux capture micro : ",
    "Erreur flux émission TX : ",
    "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)",
    "Pont audio d'émission TX désactivé",
    "Échec de l'activation du pont d'émission TX : ",
};

// The server's buffering for the bridges, asked for rather than left to the
// server, whose choices differ (PipeWire's service runs with larger ones):
// capture handed over 10 ms at a time, playback kept 55 ms ahead and asked
// for 10 ms at a time. Each wake-up of a stream thread costs a server round
// trip. 55 ms, not less: the server's thread for client streams, which the
// bridge's streams pass through and its own loopback does not, is held up
// for some 30 to 45 ms at the first load on a machine, before the bridge can
// have seen anything of it. The whole delay stays near 60 ms.
constexpr plat::audio::StreamTiming kCaptureTiming{std::chrono::milliseconds(10), std::chrono::milliseconds(10), false};
constexpr plat::audio::StreamTiming kPlaybackTiming{std::chrono::milliseconds(55), std::chrono::milliseconds(10), true};
// The queue's cushion: what stays queued at the lowest, beyond the swing of
// the fragments going in and out; a step more each time it ran dry anyway
// (a loaded machine). It grows less far than what is kept at the server: a
// take the queue cannot fill costs nothing while the server has enough
// ahead, and the server's thread that serves client streams, held up on a
// busy machine, holds back both streams of a bridge at once.
constexpr std::chrono::milliseconds kCushion{10};
constexpr std::chrono::milliseconds kCushionStep{5};
constexpr std::chrono::milliseconds kCushionMost{25};
// What the playback keeps ahead at the server: a step more each time the
// server ran it dry or nearly (its stream thread waited behind a busy
// machine). Both bounds keep the whole delay near 200 ms, the sound server's
// own loopback's default. A minute without running dry takes a step of each
// back down, towards the quiet machine's figures (a whole delay under 80 ms).
constexpr std::chrono::milliseconds kAheadStep{25};
constexpr std::chrono::milliseconds kAheadMost{180};
// A playback ask that left less than a request and this much at the server
// is a near miss: on a machine getting busy, a wait of 30 ms comes a little
// before one of 50 ms or more, and a step taken at the first covers the
// second. A quiet machine's asks come within 20 ms.
constexpr std::chrono::milliseconds kAskMargin{15};
// A machine on which some thread waited for a processor a quarter of the
// time, looked at every quarter second, is busy: the server's thread for
// client streams then gets held up for 45 to 70 ms, some of it before any
// late ask, and the bridge keeps this much ahead from the first look that
// sees it.
constexpr std::chrono::milliseconds kBusyAhead{105};
constexpr std::chrono::milliseconds kBusyLook{250};
constexpr int kBusyShareDivisor = 4;
constexpr std::chrono::seconds kQuietStretch{60};
// Live audio: a fill above the cushion by more than the slack all through
// a window (a stalled server handing over what it held) is dropped; the
// rate, nudged by at most 0.5 %, would take many seconds to play it off.
constexpr std::chrono::milliseconds kBacklogSlack{40};
constexpr std::chrono::milliseconds kBacklogWindow{250};
constexpr std::chrono::milliseconds kRateWindow{1000}; // between two looks at the playback's rate
// Between two looks at what the queue can hand the server of a step up:
// soon after the step, yet long enough to see the asks of a held-up thread.
constexpr std::chrono::milliseconds kSpareWindow{50};

// The stream thread's registration, tried on its first callback and
// reported again when the thread ends.
struct ThreadRegistration {
    bool tried = false;
    bool held = false;
    ~ThreadRegistration() {
        if (held) desk_notice(kAudioThreadReleased);
    }
};
thread_local ThreadRegistration t_registration;

void register_stream_thread() {
    if (t_registration.tried) return;
    t_registration.tried = true;
    t_registration.held = enable_mmcss_pro_audio();
}

// A capture that hands nothing over for longer than a fragment and the
// cushion lets any playback run dry: such deliveries are counted. So are
// playback asks as late: the server then asks for more at once than the
// capture may have handed over. Either is a stream thread held up.
constexpr auto kLateCapture = kCaptureTiming.buffer + kCushion;
constexpr auto kLatePlay = kPlaybackTiming.request + kCushion;

// What a bridge's callbacks take from the desk when it starts: how long a
// capture may wait for room, and the clock that times their calls.
struct CallbackTerms {
    plat::Duration room_wait;
    std::function<plat::Instant()> now;
    std::function<std::optional<std::chrono::microseconds>()> cpu_wait;
};
CallbackTerms callback_terms() {
    return {desk_services().bridge_room_wait, desk_services().now, desk_services().cpu_wait};
}

// How long after the previous call this one came.
struct CallGap {
    std::function<plat::Instant()> now;
    std::optional<plat::Instant> last;
    std::optional<plat::Duration> since() { return since(now()); }
    std::optional<plat::Duration> since(plat::Instant t) {
        const auto was = last ? std::optional(t - *last) : std::nullopt;
        last = t;
        return was;
    }
};

// Whether the machine is busy, from how long some thread waited for a
// processor between two looks. A system that does not tell is never asked again.
struct BusyWatch {
    std::function<std::optional<std::chrono::microseconds>()> cpu_wait;
    std::optional<plat::Instant> at;
    std::chrono::microseconds waited{};
    bool busy(plat::Instant t) {
        if (!cpu_wait || (at && t - *at < kBusyLook)) return false;
        const auto total = cpu_wait();
        if (!total) {
            cpu_wait = nullptr;
            return false;
        }
        const auto was_at = std::exchange(at, t);
        const auto was = std::exchange(waited, *total);
        return was_at && (*total - was) * kBusyShareDivisor >= t - *was_at;
    }
};

template <class T>
audio::InputFn<T> input_callback(std::shared_ptr<SampleQueue> q, std::shared_ptr<BridgeCounts> counts,
                                 const CallbackTerms &terms) {
    const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(terms.room_wait);
    return [q = std::move(q), counts = std::move(counts), wait,
            gap = CallGap{terms.now, std::nullopt}](std::span<const T> buf) mutable {
        register_stream_thread();
        if (const auto g = gap.since(); g && *g > kLateCapture)
            counts->late_captures.fetch_add(1, std::memory_order_relaxed);
        counts->captured.fetch_add(buf.size(), std::memory_order_relaxed);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        for (const T x : buf) {
            const float v = to_queue(x);
            if (q->try_push(v)) continue;
            if (!q->receiver_alive()) return;
            if (!deadline) deadline = std::chrono::steady_clock::now() + wait;
            if (!q->wait_for_room(*deadline) || !q->try_push(v)) return;
        }
    };
}

template <class T>
audio::OutputFn<T> output_callback(std::shared_ptr<SampleReceiver> rx, std::shared_ptr<BridgeCounts> counts,
                                   const CallbackTerms &terms) {
    return [rx = std::move(rx), counts = std::move(counts), gap = CallGap{terms.now, std::nullopt},
            watch = BusyWatch{terms.cpu_wait, std::nullopt, {}}](std::span<T> buf) mutable {
        register_stream_thread();
        const auto t = gap.now();
        const auto since = gap.since(t);
        if (watch.busy(t)) rx->machine_busy();
        if (since && *since > kLatePlay) counts->late_plays.fetch_add(1, std::memory_order_relaxed);
        const size_t n = rx->begin_buffer(buf.size(), since);
        for (T &out : buf.first(n)) {
            const auto v = rx->try_pop();
            out = v ? from_queue<T>(*v) : playback_silence<T>();
        }
        return n;
    };
}

std::optional<audio::InputCallback> input_for(audio::SampleFormat f, std::shared_ptr<SampleQueue> q,
                                              std::shared_ptr<BridgeCounts> counts, const CallbackTerms &terms) {
    return callback_for<audio::InputCallback>(
        f, [&](auto t) { return input_callback<decltype(t)>(std::move(q), std::move(counts), terms); });
}

std::optional<audio::OutputCallback> output_for(audio::SampleFormat f, std::shared_ptr<SampleReceiver> rx,
                                                std::shared_ptr<BridgeCounts> counts, const CallbackTerms &terms) {
    return callback_for<audio::OutputCallback>(
        f, [&](auto t) { return output_callback<decltype(t)>(std::move(rx), std::move(counts), terms); });
}

// Both streams run at the capture's rate and channel count.
CushionPlan cushion_plan(const audio::StreamConfig &c) {
    const size_t frame = std::max<size_t>(c.channels, 1);
    const auto samples = [&](std::chrono::milliseconds d) {
        return size_t(c.sample_rate) * frame * size_t(d.count()) / 1000;
    };
    CushionPlan p;
    p.frame = frame;
    p.rate = c.sample_rate;
    p.cushion = samples(kCushion);
    p.cushion_step = samples(kCushionStep);
    p.cushion_max = samples(kCushionMost);
    p.ahead = samples(std::chrono::duration_cast<std::chrono::milliseconds>(kPlaybackTiming.buffer));
    p.request = samples(std::chrono::duration_cast<std::chrono::milliseconds>(kPlaybackTiming.request));
    p.ahead_step = samples(kAheadStep);
    p.ahead_max = samples(kAheadMost);
    p.busy_ahead = samples(kBusyAhead);
    p.margin = samples(kAskMargin);
    p.quiet = samples(kQuietStretch);
    p.slack = samples(kBacklogSlack);
    p.backlog_window = samples(kBacklogWindow);
    p.spare_window = samples(kSpareWindow);
    p.rate_window = samples(kRateWindow);
    return p;
}

// "Par défaut" or a blank setting is the system default of that direction.
std::optional<audio::Device> resolve(const std::string &setting, audio::Direction dir) {
    if (trim_ws(setting).empty() || setting == kSystemDefaultDevice) return audio::backend().default_device(dir);
    return find_audio_device(devices_of(dir), setting);
}

plat::Error failure(const char *text) {
    return plat::make_error(text);
}
plat::Error failure(const char *prefix, const std::string &detail) {
    return plat::make_error(prefix + detail);
}

// Builds and starts both streams; the "activé" line on success. May wait on
// the sound server, so the frame loop has it run by run_audio_job.
plat::Result<std::shared_ptr<AudioBridge>> build_bridge(const std::string &capture_setting,
                                                        const std::string &playback_setting, const BridgeTexts &t,
                                                        const CallbackTerms &terms) {
    auto &be = audio::backend();
    const auto capture = resolve(capture_setting, audio::Direction::Capture);
    const auto playback = resolve(playback_setting, audio::Direction::Playback);
    if (!capture) return failure(t.no_capture);
    if (!playback) return failure(t.no_playback);
    auto ccfg = be.default_stream_config(*capture, audio::Direction::Capture);
    if (!ccfg) return failure(t.capture_config, ccfg.error().text);
    auto pcfg = be.default_stream_config(*playback, audio::Direction::Playback);
    if (!pcfg) return failure(t.playback_config, pcfg.error().text);
    // The playback runs at the capture's rate and channel count, in its own
    // device's sample format: the sound server converts to the device's own
    // rate and channels, so the sound keeps its pitch and its pace.
    pcfg->sample_rate = ccfg->sample_rate;
    pcfg->channels = ccfg->channels;
    ccfg->timing = kCaptureTiming;
    pcfg->timing = kPlaybackTiming;

    auto queue = std::make_shared<SampleQueue>(kBridgeQueueSamples);
    auto counts = std::make_shared<BridgeCounts>();
    auto knob = std::make_shared<RateKnob>();
    auto in = input_for(ccfg->format, queue, counts, terms);
    if (!in) return failure(t.capture_format);
    const char *capture_error = t.capture_error, *playback_error = t.playback_error;
    auto cs = be.build_input_stream(*capture, *ccfg, std::move(*in),
                                    [capture_error](const std::string &e) { desk_error(capture_error + e); });
    if (!cs) return failure(t.capture_build, cs.error().text);
    auto out =
        output_for(pcfg->format, std::make_shared<SampleReceiver>(queue, cushion_plan(*ccfg), counts, knob), counts,
                   terms);
    if (!out) return failure(t.playback_format);
    auto ps = be.build_output_stream(*playback, *pcfg, std::move(*out),
                                     [playback_error](const std::string &e) { desk_error(playback_error + e); });
    if (!ps) return failure(t.playback_build, ps.error().text);
    auto bridge = std::make_shared<AudioBridge>(std::move(*cs), std::move(*ps));
    bridge->queue = std::move(queue);
    bridge->counts = std::move(counts);
    knob->stream = bridge->playback_stream.get();
    bridge->knob = std::move(knob);
    if (auto st = bridge->capture_stream->play(); !st) return failure(t.capture_start, st.error().text);
    if (auto st = bridge->playback_stream->play(); !st) return failure(t.playback_start, st.error().text);
    desk_notice(t.started);
    return bridge;
}

// Stops and releases a bridge with the "désactivé" line; one that another
// start replaced is only released.
void release_bridge(std::shared_ptr<AudioBridge> bridge, const BridgeTexts *stopped) {
    if (!bridge) return;
    if (stopped) {
        (void)bridge->capture_stream->pause();
        (void)bridge->playback_stream->pause();
        desk_notice(stopped->stopped);
    }
}

void release_later(std::shared_ptr<AudioBridge> bridge, const BridgeTexts *stopped) {
    if (!bridge) return;
    desk_services().run_audio_job(
        [b = std::move(bridge), stopped]() mutable { release_bridge(std::move(b), stopped); });
}

} // namespace

// What the frame loop keeps of the starts in flight: the outcomes the job
// runner hands back, and per direction whether a start is out, from when a
// failed one may be tried again and which failure was printed last.
struct BridgeKeeping {
    struct Outcome {
        bool rx = true;
        uint64_t generation = 0;
        bool by_rule = false;
        std::shared_ptr<AudioBridge> bridge; // none: the start failed
        std::string failure;
    };
    struct Mailbox {
        std::mutex m;
        std::vector<Outcome> done;
    };
    struct Side {
        bool starting = false;
        uint64_t generation = 0; // a stop makes the start out of date
        std::optional<plat::Instant> retry_at;
        std::optional<std::string> told;
    };
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    Side rx, tx;
};

namespace {

struct BridgeWay {
    bool rx;
    const BridgeTexts &texts;
    std::shared_ptr<AudioBridge> AudioState::*slot;
    std::string AudioState::*capture;
    std::string AudioState::*playback;
};
const BridgeWay kRxSide{true, kRx, &AudioState::rx_bridge, &AudioState::audio_input_device,
                        &AudioState::audio_monitor_device};
const BridgeWay kTxSide{false, kTx, &AudioState::tx_bridge, &AudioState::audio_mic_device,
                        &AudioState::audio_output_device};

constexpr auto kRetryPause = std::chrono::seconds(1);          // between starts the rule tries after a failure
constexpr auto kStartingLook = std::chrono::milliseconds(100); // a frame to take a start in flight

BridgeKeeping &keeping(App &app) {
    if (!app.audio.keeping) app.audio.keeping = std::make_shared<BridgeKeeping>();
    return *app.audio.keeping;
}
BridgeKeeping::Side &side_of(App &app, const BridgeWay &d) {
    return d.rx ? keeping(app).rx : keeping(app).tx;
}

// A start that took its place: the bridge it replaces goes without a line.
void take_in(App &app, const BridgeWay &d, std::shared_ptr<AudioBridge> bridge) {
    release_later(std::exchange(app.audio.*(d.slot), std::move(bridge)), nullptr);
    auto &side = side_of(app, d);
    side.retry_at.reset();
    side.told.reset();
}

// Takes the outcomes of the starts that have ended; the rule's own failures
// are printed, each once until it changes or a start succeeds.
void collect(App &app) {
    auto &k = keeping(app);
    std::vector<BridgeKeeping::Outcome> done;
    {
        std::lock_guard lk(k.mailbox->m);
        done.swap(k.mailbox->done);
    }
    for (auto &o : done) {
        const BridgeWay &d = o.rx ? kRxSide : kTxSide;
        auto &side = side_of(app, d);
        side.starting = false;
        if (o.generation != side.generation) {
            release_later(std::move(o.bridge), &d.texts); // stopped while it started
            continue;
        }
        if (o.bridge) {
            take_in(app, d, std::move(o.bridge));
            continue;
        }
        if (!o.by_rule) continue;
        side.retry_at = desk_now() + kRetryPause;
        if (side.told == o.failure) continue;
        desk_error(d.texts.start_failed + o.failure);
        side.told = o.failure;
    }
}

void begin_start(App &app, const BridgeWay &d, bool by_rule) {
    auto &side = side_of(app, d);
    if (side.starting) return;
    side.starting = true;
    BridgeKeeping::Outcome o;
    o.rx = d.rx;
    o.generation = side.generation;
    o.by_rule = by_rule;
    desk_services().run_audio_job([o = std::move(o), mailbox = keeping(app).mailbox, texts = &d.texts,
                                   capture = app.audio.*(d.capture), playback = app.audio.*(d.playback),
                                   terms = callback_terms()]() mutable {
        auto built = build_bridge(capture, playback, *texts, terms);
        if (built)
            o.bridge = std::move(*built);
        else
            o.failure = built.error().text;
        std::lock_guard lk(mailbox->m);
        mailbox->done.push_back(std::move(o));
    });
    collect(app);
}

void stop_side(App &app, const BridgeWay &d) {
    ++side_of(app, d).generation;
    release_later(std::exchange(app.audio.*(d.slot), nullptr), &d.texts);
}

plat::Status start_now(App &app, const BridgeWay &d) {
    collect(app);
    auto built = build_bridge(app.audio.*(d.capture), app.audio.*(d.playback), d.texts, callback_terms());
    if (!built) return built.error();
    ++side_of(app, d).generation; // a start still in flight is out of date
    take_in(app, d, std::move(*built));
    return {};
}

// The rule for one direction; when the frame should look again.
std::optional<plat::Duration> keep_running_while(App &app, const BridgeWay &d, bool should, plat::Instant now) {
    auto &side = side_of(app, d);
    if (!should) {
        if (app.audio.*(d.slot) || side.starting) stop_side(app, d);
        side.retry_at.reset();
        side.told.reset();
        return std::nullopt;
    }
    if (app.audio.*(d.slot)) return std::nullopt;
    if (!side.starting && (!side.retry_at || now >= *side.retry_at)) begin_start(app, d, true);
    if (app.audio.*(d.slot)) return std::nullopt;
    if (side.starting) return kStartingLook;
    if (side.retry_at) return std::max<plat::Duration>(*side.retry_at - now, plat::Duration::zero());
    return std::nullopt;
}

std::optional<plat::Duration> sooner(std::optional<plat::Duration> a, std::optional<plat::Duration> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

} // namespace

AudioBridge::~AudioBridge() {
    if (knob) knob->stream = nullptr;
    // The playback callback holds the queue's taking end: releasing it first
    // wakes a capture callback that waits for room.
    playback_stream.reset();
    capture_stream.reset();
}

plat::Status start_rx_bridge(App &app) {
    return start_now(app, kRxSide);
}
plat::Status start_tx_bridge(App &app) {
    return start_now(app, kTxSide);
}

void begin_rx_bridge(App &app) {
    begin_start(app, kRxSide, false);
}

void stop_rx_bridge(App &app) {
    stop_side(app, kRxSide);
}
void stop_tx_bridge(App &app) {
    stop_side(app, kTxSide);
}

std::optional<plat::Duration> update_audio_bridges(App &app) {
    collect(app);
    const auto &l = app.link;
    const auto &r = app.radio;
    const bool linked = l.link_open && l.radio_alive;
    const auto now = desk_now();
    const auto rx = keep_running_while(app, kRxSide, linked && app.audio.rx_audio_monitor && !r.ptt, now);
    const auto tx = keep_running_while(app, kTxSide, linked && r.active().is_data_mode && r.ptt, now);
    return sooner(rx, tx);
}

bool enable_mmcss_pro_audio() {
    const plat::Status st = desk_services().raise_audio_thread();
    if (st) {
        desk_notice(kAudioThreadRegistered);
        return true;
    }
    desk_error(std::string(kAudioThreadRefused) + st.error().text);
    return false;
}

} // namespace orvalis
