// The bridges over the fake backend: start and stop orders, every failure
// text, conversions, the per-frame rule, the capture side's bounded wait and
// the stream threads' registration lines.
#include "audio_fixture.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_samples.hpp"
#include "gui/app/audio/sample_queue.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace orvalis::test {
namespace {

using Strings = std::vector<std::string>;

TEST(BridgeSamples, ConversionsAndSilence) {
    EXPECT_FLOAT_EQ(to_queue(int16_t(-32768)), -32768.0f / 32767.0f); // about -1.00003
    EXPECT_FLOAT_EQ(to_queue(uint16_t(65535)), 32768.0f / 32767.0f);  // about 1.00003
    EXPECT_FLOAT_EQ(to_queue(uint16_t(32767)), 0.0f);
    EXPECT_FLOAT_EQ(to_queue(int16_t(16384)), 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(to_queue(0.25f), 0.25f);

    struct Case {
        float v;
        float f32;
        int16_t i16;
        uint16_t u16;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0f, 0, 32767},
        {1.00003f, 1.00003f, 32767, 65534}, // past the end: F32 passes it on, I16 clamps
        {-1.00003f, -1.00003f, -32767, 0},  // -32767.98 truncated toward zero
        {0.5f, 0.5f, 16383, 49150},         // 16383.5 and 49150.5 truncated toward zero
        {-0.5f, -0.5f, -16383, 16383},
        {2.0f, 2.0f, 32767, 65535},
        {-3.0f, -3.0f, -32768, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(from_queue<float>(c.v), c.f32);
        EXPECT_EQ(from_queue<int16_t>(c.v), c.i16);
        EXPECT_EQ(from_queue<uint16_t>(c.v), c.u16);
    }
    EXPECT_EQ(from_queue<int16_t>(nan), 0);
    EXPECT_EQ(from_queue<uint16_t>(nan), 0);
    EXPECT_EQ(playback_silence<float>(), 0.0f);
    EXPECT_EQ(playback_silence<int16_t>(), 0);
    EXPECT_EQ(playback_silence<uint16_t>(), 32767);
}

TEST(BridgeQueue, BoundedWaitAndATakeOrTheCloseWakesAWaitingCapture) {
    SampleQueue q(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(q.try_push(float(i)));
    EXPECT_FALSE(q.try_push(9));
    EXPECT_FALSE(q.wait_for_room(std::chrono::steady_clock::now() + 20ms)); // bounded
    // A waiter with a far deadline is woken by a take, then by the close;
    // each comes once the waiter waits, which is when only a wake ends it.
    const auto far = [] { return std::chrono::steady_clock::now() + 60s; };
    auto waiter = std::async(std::launch::async, [&] { return q.wait_for_room(far()); });
    ASSERT_TRUE(eventually([&] { return q.producer_waiting(); }));
    EXPECT_EQ(q.try_pop(), 0.0f);
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready) << "the take did not wake the capture";
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(q.try_push(4));
    auto closed = std::async(std::launch::async, [&] { return q.wait_for_room(far()); });
    ASSERT_TRUE(eventually([&] { return q.producer_waiting(); }));
    q.close_receiver();
    ASSERT_EQ(closed.wait_for(10s), std::future_status::ready) << "the close did not wake the capture";
    EXPECT_FALSE(closed.get());
    EXPECT_FALSE(q.try_push(5)); // nobody takes any more: dropped at once
    for (float want : {1.0f, 2.0f, 3.0f, 4.0f})
        EXPECT_EQ(q.try_pop(), want);
    EXPECT_FALSE(q.try_pop());
}

// One playback buffer of n samples through the receiver, as the playback
// callback fills it: the samples it plays, none for one played as silence.
std::vector<std::optional<float>> play(SampleReceiver &rx, size_t n) {
    std::vector<std::optional<float>> out;
    const size_t filled = rx.begin_buffer(n);
    for (size_t i = 0; i < filled; ++i)
        out.push_back(rx.try_pop());
    return out;
}

std::vector<std::optional<float>> values(float first, size_t n) {
    std::vector<std::optional<float>> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(first + float(i));
    return out;
}

// The receiver alone, stereo, a cushion of 8 samples growing by 4 up to 20:
// it plays only once the queue holds the cushion beyond the buffer asked
// for. After that a take the queue cannot fill gets the whole frames queued
// and nothing in place of the rest, which the server asks for again; the
// cushion grows a step at once and, once the capture is back, to as many
// steps in all as the most a take lacked, never past its bound. Nothing is
// played as silence once started.
TEST(BridgeCushion, ThePlaybackStartsOnTheCushionAndATakeTheQueueCannotFillLeavesTheRest) {
    auto q = std::make_shared<SampleQueue>(1000);
    auto counts = std::make_shared<BridgeCounts>();
    CushionPlan plan;
    plan.frame = 2;
    plan.rate = 1000;
    plan.cushion = 8;
    plan.cushion_step = 4;
    plan.cushion_max = 20;
    plan.slack = 1000;
    plan.backlog_window = plan.rate_window = 100000;
    SampleReceiver rx(q, plan, counts, nullptr);
    float next = 0;
    const auto push = [&](size_t n) {
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(q->try_push(next++));
    };
    const std::vector<std::optional<float>> silent4(4);

    push(11);
    EXPECT_EQ(play(rx, 4), silent4); // 11 < 8 + 4
    EXPECT_EQ(counts->silence, 0u);  // not started yet: no gap
    push(1);
    EXPECT_EQ(play(rx, 4), values(0, 4));
    push(1); // 0..12 queued: 4 to 12 left
    EXPECT_EQ(play(rx, 8), values(4, 8));
    EXPECT_TRUE(play(rx, 4).empty()); // 12 alone, half a frame: the take lacked 3
    EXPECT_EQ(counts->underruns, 1u);
    EXPECT_EQ(rx.cushion(), 12u);
    push(5);
    EXPECT_EQ(play(rx, 8), values(12, 6)); // short by 2 still
    EXPECT_TRUE(play(rx, 8).empty());      // by 8, the most
    EXPECT_EQ(counts->underruns, 1u);
    EXPECT_EQ(rx.cushion(), 12u);
    push(20);
    EXPECT_EQ(play(rx, 4), values(18, 4)); // back: two steps in all
    EXPECT_EQ(rx.cushion(), 16u);
    EXPECT_EQ(counts->played, 22u);
    EXPECT_EQ(counts->silence, 0u);
    EXPECT_EQ(counts->dropped, 0u);
    // It never grows past its bound.
    q->drop(q->size());
    EXPECT_TRUE(play(rx, 40).empty());
    push(40);
    play(rx, 4);
    EXPECT_EQ(counts->underruns, 2u);
    EXPECT_EQ(rx.cushion(), 20u);
}

// A full queue is all backlog, and so is a fill above cushion + slack all
// through a window: both go down to the cushion at once, whole frames.
TEST(BridgeCushion, ABacklogGoesDownToTheCushionWholeFrames) {
    struct Case {
        const char *what;
        size_t capacity, frame, pushed;
        size_t window;
        size_t left; // queued after the first buffer of 4 was taken
        float first; // the first sample played
    };
    // 41 queued, a cushion of 6, a buffer of 4: 31 too many, 30 in whole stereo frames.
    const Case cases[] = {
        {"a full queue, stereo", 41, 2, 41, 100000, 7, 30},
        {"a full queue, mono", 41, 1, 41, 100000, 6, 31},
        {"a backlog all through the window, stereo", 100, 2, 41, 4, 7, 30},
        {"a backlog all through the window, mono", 100, 1, 41, 4, 6, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto q = std::make_shared<SampleQueue>(c.capacity);
        auto counts = std::make_shared<BridgeCounts>();
        CushionPlan plan;
        plan.frame = c.frame;
        plan.rate = 1000;
        plan.cushion = 6;
        plan.slack = 10;
        plan.backlog_window = c.window;
        plan.rate_window = 100000;
        SampleReceiver rx(q, plan, counts, nullptr);
        for (size_t i = 0; i < c.pushed; ++i)
            ASSERT_TRUE(q->try_push(float(i)));
        const auto got = play(rx, 4);
        ASSERT_TRUE(got.front());
        EXPECT_EQ(*got.front(), c.first);
        EXPECT_EQ(q->size(), c.left);
        EXPECT_EQ(counts->silence, 0u);
    }
}

// The capture pushing on its own thread while the playback drops backlogs,
// and now and then pausing so that the playback runs short, half a frame
// queued at times: every sample pushed is played, dropped or still queued,
// and each one played is on its own channel (the queue's size grows while a
// drop or a take is counted).
TEST(BridgeCushion, DropsWhileTheCaptureKeepsPushingKeepTheCountAndTheChannels) {
    auto q = std::make_shared<SampleQueue>(64);
    auto counts = std::make_shared<BridgeCounts>();
    CushionPlan plan;
    plan.frame = 2;
    plan.rate = 1000;
    plan.cushion = 4;
    plan.cushion_step = 2;
    plan.cushion_max = 8;
    plan.slack = 0;
    plan.backlog_window = 8;
    plan.rate_window = SIZE_MAX;
    SampleReceiver rx(q, plan, counts, nullptr);
    constexpr int kBursts = 100;
    std::atomic<bool> done{false};
    auto capture = std::async(std::launch::async, [&] {
        uint64_t pushed = 0;
        const auto push = [&] {
            while (!q->try_push(float(pushed % 2))) {
            }
            ++pushed;
        };
        for (int burst = 0; burst < kBursts; ++burst) {
            for (int n = 0; n < 20000; ++n)
                push();
            while (q->size() < 16) // more than the largest cushion and a buffer: the playback takes it all
                push();
            const uint64_t dry = counts->underruns;
            const auto limit = std::chrono::steady_clock::now() + 10s;
            while (counts->underruns == dry && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
        done = true;
        return pushed;
    });
    size_t misplaced = 0;
    while (!done) {
        const auto got = play(rx, 4);
        for (size_t j = 0; j < got.size(); ++j)
            if (got[j] && *got[j] != float(j % 2)) ++misplaced;
    }
    const uint64_t pushed = capture.get();
    EXPECT_EQ(misplaced, 0u);
    EXPECT_GT(counts->dropped, 0u);
    EXPECT_GE(counts->underruns, uint64_t(kBursts));
    EXPECT_EQ(pushed, counts->played + counts->dropped + q->size());
}

// A stream that keeps the rates it is asked for.
class RateStream final : public plat::audio::Stream {
public:
    plat::Status play() override { return {}; }
    plat::Status pause() override { return {}; }
    plat::audio::StreamStats stats() const override { return {}; }
    plat::Status set_rate(uint32_t hz) override {
        rates.push_back(hz);
        return {};
    }
    plat::Status set_buffer(std::chrono::microseconds) override { return {}; }
    std::optional<std::chrono::microseconds> latency() const override { return std::nullopt; }
    std::vector<uint32_t> rates;
};

// Two devices whose clocks differ by up to 300 ppm, 44.1 kHz mono, for ten
// minutes: the capture hands over 10 ms at a time (one fragment in seven
// comes 8 ms late, with the next), the playback takes 10 ms of its own clock
// at the rate it last asked for. The queue's lowest fill stays near the
// cushion: the delay neither grows nor runs out, nothing is dropped and no
// silence is played once started; the rate moves by less than 0.5 %.
TEST(BridgeCushion, ThePlaybackRateFollowsTheCaptureClockSoTheDelayStaysPut) {
    for (const double drift : {300e-6, -300e-6, 0.0}) {
        SCOPED_TRACE(drift);
        constexpr uint32_t kRate = 44100;
        auto q = std::make_shared<SampleQueue>(kBridgeQueueSamples);
        auto counts = std::make_shared<BridgeCounts>();
        RateStream stream;
        auto knob = std::make_shared<RateKnob>();
        knob->stream = &stream;
        CushionPlan plan;
        plan.frame = 1;
        plan.rate = kRate;
        plan.cushion = 441;
        plan.cushion_step = 220;
        plan.cushion_max = 1323;
        plan.slack = 3528;
        plan.backlog_window = 11025;
        plan.rate_window = kRate;
        SampleReceiver rx(q, plan, counts, knob);
        double owed_in = 0, owed_out = 0;
        size_t late = 0;
        size_t low_late = SIZE_MAX, high_late = 0;
        for (int step = 0; step < 60000; ++step) { // 10 ms each
            owed_in += kRate * (1 + drift) * 0.01;
            if (step % 7 != 3) {
                const auto n = size_t(owed_in);
                owed_in -= double(n);
                for (size_t i = 0; i < n + late; ++i)
                    q->try_push(0.5f);
                late = 0;
            } else {
                late = size_t(owed_in);
                owed_in -= double(late);
            }
            owed_out += double(stream.rates.empty() ? kRate : stream.rates.back()) * 0.01;
            const auto n = size_t(owed_out);
            owed_out -= double(n);
            play(rx, n);
            if (step > 30000) {
                low_late = std::min(low_late, q->size());
                high_late = std::max(high_late, q->size());
            }
        }
        EXPECT_EQ(counts->silence, 0u);
        EXPECT_EQ(counts->dropped, 0u);
        EXPECT_EQ(counts->underruns, 0u);
        // The second five minutes: between the cushion and a cushion plus
        // the fragments' swing (a late fragment makes two).
        EXPECT_GE(low_late, 200u);
        EXPECT_LE(high_late, 441u + 3 * 441u + 200u);
        for (uint32_t r : stream.rates) {
            EXPECT_GE(r, uint32_t(kRate * 0.995));
            EXPECT_LE(r, uint32_t(kRate * 1.005) + 1);
        }
    }
}

struct Which {
    const char *name;
    plat::Status (*start)(App &);
    void (*stop)(App &);
    std::shared_ptr<AudioBridge> AudioState::*slot;
    std::string AudioState::*capture;
    std::string AudioState::*playback;
    const char *started, *stopped;
};
const Which kRx{"RX",
                start_rx_bridge,
                stop_rx_bridge,
                &AudioState::rx_bridge,
                &AudioState::audio_input_device,
                &AudioState::audio_monitor_device,
                "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)",
                "Pont audio d'écoute RX désactivé"};
const Which kTx{"TX",
                start_tx_bridge,
                stop_tx_bridge,
                &AudioState::tx_bridge,
                &AudioState::audio_mic_device,
                &AudioState::audio_output_device,
                "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)",
                "Pont audio d'émission TX désactivé"};

class BridgeTest : public FakeAudioTest {
protected:
    BridgeTest() {
        fake->add(Direction::Capture, "cap", "Entrée", {}, {}, {1, 48000, SampleFormat::I16});
        fake->add(Direction::Playback, "play", "Sortie", {}, {}, {2, 44100, SampleFormat::U16});
        fake->add(Direction::Capture, "cap_def", "Entrée système");
        fake->add(Direction::Playback, "play_def", "Sortie système");
        fake->default_capture_id = "cap_def";
        fake->default_playback_id = "play_def";
        name_devices(app);
        // The callbacks are timed by the desk's clock: one that stands still
        // finds no stream thread late however slow the test runs.
        desk_services().now = [this] { return clock.now(); };
    }
    static void name_devices(App &a) {
        for (const Which *w : {&kRx, &kTx}) {
            a.audio.*(w->capture) = "Entrée";
            a.audio.*(w->playback) = "Sortie";
        }
    }
    FakeStream *in(const char *id = "cap") { return fake->stream(Direction::Capture, id); }
    FakeStream *out(const char *id = "play") { return fake->stream(Direction::Playback, id); }
    plat::ManualClock clock;
    App app;
};

TEST_F(BridgeTest, StartAndStopOrdersAndLines) {
    for (const Which *w : {&kRx, &kTx}) {
        SCOPED_TRACE(w->name);
        fake->log.clear();
        console.clear();
        ASSERT_TRUE(w->start(app));
        EXPECT_TRUE(app.audio.*(w->slot));
        EXPECT_EQ(fake->log, (Strings{"build in cap", "build out play", "play in cap", "play out play"}));
        EXPECT_EQ(console.out(), Strings{w->started});
        // Both at the capture's rate and channels, each in its own format:
        // the server converts to the 44.1 kHz stereo device.
        EXPECT_EQ(in()->config().channels, 1);
        EXPECT_EQ(in()->config().sample_rate, 48000u);
        EXPECT_EQ(in()->config().format, SampleFormat::I16);
        EXPECT_EQ(out()->config().channels, 1);
        EXPECT_EQ(out()->config().sample_rate, 48000u);
        EXPECT_EQ(out()->config().format, SampleFormat::U16);
        // The buffering asked of the server, not its own: 10 ms capture
        // fragments; a playback 55 ms ahead, asked 10 ms at a time, whose
        // rate follows the clocks.
        EXPECT_EQ(in()->config().timing.buffer, 10ms);
        EXPECT_FALSE(in()->config().timing.variable_rate);
        EXPECT_EQ(out()->config().timing.buffer, 55ms);
        EXPECT_EQ(out()->config().timing.request, 10ms);
        EXPECT_TRUE(out()->config().timing.variable_rate);

        fake->log.clear();
        w->stop(app);
        w->stop(app); // a second stop does nothing at all
        EXPECT_FALSE(app.audio.*(w->slot));
        EXPECT_EQ(fake->log, (Strings{"pause in cap", "pause out play", "drop out play", "drop in cap"}));
        EXPECT_EQ(console.out(), (Strings{w->started, w->stopped}));
        EXPECT_EQ(fake->live_streams(), 0u);
    }
}

TEST_F(BridgeTest, AStartReplacesARunningBridgeWithoutTheStoppedLine) {
    ASSERT_TRUE(start_rx_bridge(app));
    fake->log.clear();
    app.audio.audio_input_device = "Par défaut";
    ASSERT_TRUE(start_rx_bridge(app));
    EXPECT_EQ(fake->log, (Strings{"build in cap_def", "build out play", "play in cap_def", "play out play",
                                  "drop out play", "drop in cap"}));
    EXPECT_EQ(console.out(), (Strings{kRx.started, kRx.started}));
    EXPECT_EQ(fake->live_streams(), 2u);
}

TEST_F(BridgeTest, DefaultDevicesForBlankAndParDefautOnly) {
    struct Case {
        const char *setting;
        const char *capture_id; // nullptr: the start fails
    };
    const Case cases[] = {
        {"", "cap_def"}, {"   ", "cap_def"}, {"Par défaut", "cap_def"}, {" Par défaut", nullptr}, {"Entrée", "cap"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        app.audio.audio_input_device = c.setting;
        const auto st = start_rx_bridge(app);
        EXPECT_EQ(st.ok(), c.capture_id != nullptr);
        if (c.capture_id) {
            EXPECT_TRUE(in(c.capture_id));
        }
        stop_rx_bridge(app);
    }
}

TEST_F(BridgeTest, EveryFailureHasItsTextAndLeavesNothing) {
    struct Case {
        const char *what;
        std::function<void(FakeBackend &, App &)> arrange;
        const char *rx, *tx;
    };
    auto dev = [](FakeBackend &f, const char *id) -> plat::audio::testing::FakeDevice & {
        for (auto &d : f.devices)
            if (d.device.id == id) return d;
        throw std::logic_error(id);
    };
    const Case cases[] = {
        {"no capture",
         [](FakeBackend &, App &a) {
             a.audio.audio_input_device = a.audio.audio_mic_device = "Absent";
             a.audio.audio_monitor_device = a.audio.audio_output_device = "Absent"; // both resolved first
         },
         "Périphérique de réception audio RX introuvable", "Microphone d'entrée PC introuvable"},
        {"no playback",
         [](FakeBackend &, App &a) { a.audio.audio_monitor_device = a.audio.audio_output_device = "Absent"; },
         "Périphérique d'écoute audio PC introuvable", "Carte son Icom d'émission TX introuvable"},
        {"no default",
         [](FakeBackend &f, App &a) {
             f.default_playback_id.clear();
             a.audio.audio_monitor_device = a.audio.audio_output_device = "";
         },
         "Périphérique d'écoute audio PC introuvable", "Carte son Icom d'émission TX introuvable"},
        {"capture config", [&](FakeBackend &f, App &) { dev(f, "cap").config_error = "boom"; },
         "Erreur format entrée RX : boom", "Erreur format entrée micro : boom"},
        {"playback config", [&](FakeBackend &f, App &) { dev(f, "play").config_error = "boom"; },
         "Erreur format sortie PC : boom", "Erreur format sortie TX : boom"},
        {"capture format", [&](FakeBackend &f, App &) { dev(f, "cap").config.format = SampleFormat::Other; },
         "Format d'entrée RX non géré", "Format d'entrée micro non géré"},
        {"playback format", [&](FakeBackend &f, App &) { dev(f, "play").config.format = SampleFormat::Other; },
         "Format d'écoute PC non géré", "Format d'émission TX non géré"},
        {"capture build", [&](FakeBackend &f, App &) { dev(f, "cap").build_error = "occupé"; },
         "Échec d'ouverture flux capture RX : occupé", "Échec d'ouverture flux capture micro : occupé"},
        {"playback build", [&](FakeBackend &f, App &) { dev(f, "play").build_error = "occupé"; },
         "Échec d'ouverture flux écoute PC : occupé", "Échec d'ouverture flux émission TX : occupé"},
        {"capture start", [&](FakeBackend &f, App &) { dev(f, "cap").play_error = "refus"; },
         "Échec démarrage capture RX : refus", "Échec démarrage capture micro : refus"},
        {"playback start", [&](FakeBackend &f, App &) { dev(f, "play").play_error = "refus"; },
         "Échec démarrage écoute PC : refus", "Échec démarrage émission TX : refus"},
    };
    for (const auto &c : cases) {
        for (const Which *w : {&kRx, &kTx}) {
            SCOPED_TRACE(std::string(c.what) + " " + w->name);
            auto backend = std::make_shared<FakeBackend>(*fake);
            plat::audio::set_backend(backend);
            App a;
            name_devices(a);
            c.arrange(*backend, a);
            console.clear();
            const auto st = w->start(a);
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().text, w == &kRx ? c.rx : c.tx);
            EXPECT_FALSE(a.audio.*(w->slot));
            EXPECT_EQ(backend->live_streams(), 0u);
            EXPECT_TRUE(console.out().empty());
            EXPECT_TRUE(console.err().empty());
        }
    }
}

// Samples cross in order, each converted to the playback's format, once the
// cushion is there, the format's silence before; a queue run short hands
// over what it holds and no silence for the rest.
TEST_F(BridgeTest, SamplesCrossInOrderOnceTheCushionIsThereAndAQueueRunShortHandsOverWhatItHolds) {
    fake->devices.front().config.channels = 2;
    ASSERT_TRUE(start_rx_bridge(app));
    ASSERT_EQ(out()->config().channels, 2);
    const size_t cushion = 960; // 10 ms of 48 kHz stereo
    in()->feed<int16_t>({32767, -32768, 0, 16384});
    EXPECT_EQ(out()->pull<uint16_t>(4), std::vector<uint16_t>(4, 32767)); // no cushion yet
    in()->feed(std::vector<int16_t>(cushion, 0));
    EXPECT_EQ(out()->pull<uint16_t>(4), (std::vector<uint16_t>{65534, 0, 32767, 49151}));
    EXPECT_EQ(out()->pull<uint16_t>(cushion + 2), std::vector<uint16_t>(cushion, 32767));
    const auto &counts = *app.audio.rx_bridge->counts;
    EXPECT_EQ(counts.captured, cushion + 4);
    EXPECT_EQ(counts.played, cushion + 4);
    EXPECT_EQ(counts.silence, 0u);
    EXPECT_EQ(counts.underruns, 1u);
}

// A capture whose clock runs 1 % ahead of the playback's: within a few
// seconds the rate the receiver settles on reaches the bridge's own playback
// stream, faster than the nominal 48 kHz, and is the rate the bridge tells.
TEST_F(BridgeTest, ACaptureAheadSpeedsUpTheBridgesOwnPlaybackStream) {
    ASSERT_TRUE(start_rx_bridge(app));
    for (int step = 0; step < 300; ++step) { // 10 ms each
        in()->feed(std::vector<int16_t>(485, 0));
        out()->pull<uint16_t>(480);
    }
    const auto &rates = out()->rates();
    ASSERT_FALSE(rates.empty()) << "the playback stream was never asked for another rate";
    EXPECT_GT(rates.back(), 48000u);
    EXPECT_EQ(rates.back(), app.audio.rx_bridge->counts->rate);
    EXPECT_EQ(app.audio.rx_bridge->counts->dropped, 0u);
}

TEST_F(BridgeTest, ErrorLinesOfBothDirections) {
    struct Case {
        const Which *w;
        Direction dir;
        const char *line;
    };
    const Case cases[] = {{&kRx, Direction::Capture, "Erreur flux capture RX : x"},
                          {&kRx, Direction::Playback, "Erreur flux écoute PC : x"},
                          {&kTx, Direction::Capture, "Erreur flux capture micro : x"},
                          {&kTx, Direction::Playback, "Erreur flux émission TX : x"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(c.w->start(app));
        console.clear();
        fake->stream(c.dir, c.dir == Direction::Capture ? "cap" : "play")->fail("x");
        EXPECT_EQ(console.err(), Strings{c.line});
        EXPECT_TRUE(app.audio.*(c.w->slot));
        c.w->stop(app);
    }
}

TEST_F(BridgeTest, AFullQueueHoldsTheCaptureOnlyForABoundedTimeAndIsDroppedWhole) {
    ASSERT_TRUE(start_rx_bridge(app));
    std::vector<int16_t> second(kBridgeQueueSamples + 100, 1000);
    auto feeding = std::async(std::launch::async, [&] { in()->feed(second); });
    EXPECT_EQ(feeding.wait_for(10s), std::future_status::ready); // nobody took a sample
    // A full queue is all backlog: the next playback buffer drops it down to
    // the cushion (10 ms), and what the capture brings next comes after it.
    EXPECT_EQ(out()->pull<uint16_t>(4), std::vector<uint16_t>(4, 33767));
    EXPECT_EQ(app.audio.rx_bridge->queue->size(), 480u);
    EXPECT_EQ(app.audio.rx_bridge->counts->dropped, kBridgeQueueSamples - 484);
    in()->feed<int16_t>({16384});
    EXPECT_EQ(out()->pull<uint16_t>(480), std::vector<uint16_t>(480, 33767));
    EXPECT_EQ(out()->pull<uint16_t>(2), std::vector<uint16_t>{49151}); // and no more than it holds
}

// A capture and a playback at one rate, as the sound server runs them:
// capture fragments of 25 ms, playback requests of 20 ms, each sample
// numbered. A stall leaves a backlog of 0.2 s; within a second the delay is
// back to what it was, and in steady state no sample is ever lost.
TEST_F(BridgeTest, ABacklogIsDroppedWholeFramesAtATimeAndSteadyTrafficLosesNothing) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
    };
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{96000, 2}, Case{8000, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz x" << c.channels);
        fake->devices[0].config = {c.channels, c.rate, SampleFormat::F32};
        fake->devices[1].config.format = SampleFormat::F32;
        ASSERT_TRUE(start_rx_bridge(app));
        const size_t per_ms = size_t(c.rate) * c.channels / 1000;
        float fed = 0;             // samples the capture has delivered
        std::optional<float> last; // the last sample played
        size_t position = 0;       // samples played, silence included
        size_t lost_in_steady = 0; // samples skipped while nothing stalled
        size_t misplaced = 0;      // samples played on another channel than their own
        bool steady = true;
        const auto run = [&](int ms) {
            for (int t = 0; t < ms; t += 5) {
                if (t % 25 == 0) {
                    std::vector<float> frag(25 * per_ms);
                    for (float &v : frag)
                        v = fed++;
                    in()->feed(frag);
                }
                if (t % 20 == 0)
                    for (float v : out()->pull<float>(20 * per_ms)) {
                        if (v != 0) {
                            if (last && v != *last + 1 && steady) lost_in_steady += size_t(v - *last - 1);
                            if (size_t(v) % c.channels != position % c.channels) ++misplaced;
                            last = v;
                        }
                        ++position;
                    }
            }
        };
        const auto delay_ms = [&] { return (fed - (last ? *last : 0)) / float(per_ms); };

        run(2000);
        const float steady_delay = delay_ms();
        EXPECT_LT(steady_delay, 60.0f);
        EXPECT_EQ(lost_in_steady, 0u);

        // The server stalls, then hands over what it held all at once.
        std::vector<float> backlog(200 * per_ms);
        for (float &v : backlog)
            v = fed++;
        in()->feed(backlog);
        steady = false;
        run(1000);
        EXPECT_LE(delay_ms(), steady_delay + 1) << "the backlog is still played";
        steady = true;
        run(2000);
        EXPECT_EQ(lost_in_steady, 0u);
        EXPECT_LE(delay_ms(), steady_delay + 1);
        EXPECT_EQ(misplaced, 0u) << "a drop moved samples to another channel";
        stop_rx_bridge(app);
    }
}

TEST_F(BridgeTest, ReleasingThePlaybackWakesAWaitingCapture) {
    // Far longer than the test waits: only the release can end the wait.
    desk_services().bridge_room_wait = 30s;
    ASSERT_TRUE(start_rx_bridge(app));
    const std::shared_ptr<SampleQueue> queue = app.audio.rx_bridge->queue;
    ASSERT_TRUE(queue);
    in()->feed(std::vector<int16_t>(kBridgeQueueSamples, 1));
    auto feeding = std::async(std::launch::async, [&] { in()->feed(std::vector<int16_t>(10, 2)); });
    ASSERT_TRUE(eventually([&] { return queue->producer_waiting(); })) << "the capture never waited for room";
    EXPECT_EQ(feeding.wait_for(0s), std::future_status::timeout);
    app.audio.rx_bridge->playback_stream.reset();
    ASSERT_EQ(feeding.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(queue->receiver_alive());
    app.audio.rx_bridge.reset();
}

TEST_F(BridgeTest, StreamThreadsRegisterOnceAndReportTheirEnd) {
    ASSERT_TRUE(start_rx_bridge(app));
    const std::string ok = "Windows MMCSS: Thread associe a la classe \"Pro Audio\" avec succes.";
    const std::string released = "Windows MMCSS: Thread libere et sorti du mode multimedial.";
    console.clear();
    std::thread([&] {
        in()->feed<int16_t>({1, 2});
        out()->pull<uint16_t>(4);
        in()->feed<int16_t>({3});
    }).join();
    EXPECT_EQ(console.out(), (Strings{ok, released}));

    console.clear();
    console.raise_result = plat::make_error("Operation not permitted");
    std::thread([&] {
        out()->pull<uint16_t>(4);
        out()->pull<uint16_t>(4);
    }).join();
    EXPECT_TRUE(console.out().empty());
    EXPECT_EQ(console.err(),
              Strings{"Windows MMCSS: Echec de l'association (avrt.dll). Erreur: Operation not permitted"});
}

class BridgeRuleTest : public BridgeTest {
protected:
    void set(bool open, bool alive, bool monitor, bool data, bool ptt) {
        app.link.link_open = open;
        app.link.radio_alive = alive;
        app.audio.rx_audio_monitor = monitor;
        app.radio.active().is_data_mode = data;
        app.radio.ptt = ptt;
    }
};

TEST_F(BridgeRuleTest, EachBridgeRunsExactlyWhileItsConditionHolds) {
    struct Case {
        bool open, alive, monitor, data, ptt;
        bool rx, tx;
    };
    const Case cases[] = {
        {true, true, true, false, false, true, false},   {true, true, true, true, false, true, false},
        {true, true, true, true, true, false, true},     {true, true, false, true, true, false, true},
        {true, true, true, false, true, false, false},   {false, true, true, true, true, false, false},
        {true, false, true, false, false, false, false}, {false, false, true, true, true, false, false},
        {true, true, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.open << c.alive << c.monitor << c.data << c.ptt);
        set(c.open, c.alive, c.monitor, c.data, c.ptt);
        update_audio_bridges(app);
        EXPECT_EQ(bool(app.audio.rx_bridge), c.rx);
        EXPECT_EQ(bool(app.audio.tx_bridge), c.tx);
        update_audio_bridges(app); // a second frame changes nothing
        EXPECT_EQ(bool(app.audio.rx_bridge), c.rx);
        EXPECT_EQ(bool(app.audio.tx_bridge), c.tx);
    }
}

TEST_F(BridgeRuleTest, DataTransmitSwapsTheBridgesWithinOneFrame) {
    set(true, true, true, true, false);
    update_audio_bridges(app);
    console.clear();
    app.radio.ptt = true;
    update_audio_bridges(app);
    EXPECT_EQ(console.out(), (Strings{kRx.stopped, kTx.started}));
    console.clear();
    app.radio.ptt = false;
    update_audio_bridges(app);
    EXPECT_EQ(console.out(), (Strings{kRx.started, kTx.stopped}));
}

// A start that keeps failing (a missing or busy device) is tried again a
// second later at the soonest, and its line is printed once until the
// failure changes, a start succeeds or the bridge is no longer wanted.
TEST_F(BridgeRuleTest, AFailedStartIsTriedOnceASecondAndPrintedOnceUntilItChanges) {
    plat::ManualClock clock;
    desk_services().now = [&] { return clock.now(); };
    const auto attempts = [&] { return std::count(fake->log.begin(), fake->log.end(), "build in cap"); };
    const auto frames_for = [&](plat::Duration span) {
        for (auto end = clock.now() + span; clock.now() < end; clock.advance(100ms))
            update_audio_bridges(app);
    };
    const std::string failed = "Échec de l'activation du retour d'écoute RX : Échec d'ouverture flux capture RX : ";
    auto &cap = fake->devices.front();
    set(true, true, true, false, false);
    cap.build_error = "occupé";

    EXPECT_EQ(update_audio_bridges(app), std::optional<plat::Duration>(1s)) << "the frame looks again for the retry";
    clock.advance(100ms);
    frames_for(3400ms); // up to 3.5 s: tried at 0, 1, 2 and 3 s
    EXPECT_EQ(attempts(), 4);
    EXPECT_EQ(console.err(), Strings{failed + "occupé"});

    cap.build_error = "refus"; // another failure: its own line, once
    frames_for(2s);
    EXPECT_EQ(attempts(), 6);
    EXPECT_EQ(console.err(), (Strings{failed + "occupé", failed + "refus"}));

    cap.build_error.clear();
    frames_for(1s);
    ASSERT_TRUE(app.audio.rx_bridge);
    EXPECT_EQ(update_audio_bridges(app), std::nullopt);

    // A failure after a success, then after the bridge was not wanted for a
    // while, is news again, and the first try after a pause comes at once.
    app.link.link_open = false;
    update_audio_bridges(app);
    cap.build_error = "refus";
    app.link.link_open = true;
    for (int i = 0; i < 2; ++i) {
        update_audio_bridges(app);
        EXPECT_EQ(console.err().size(), 3u + i);
        EXPECT_EQ(console.err().back(), failed + "refus");
        app.link.link_open = false;
        update_audio_bridges(app);
        app.link.link_open = true;
    }

    // The TX bridge keeps its own count.
    set(true, true, false, true, true);
    app.audio.audio_output_device = "Absent";
    console.clear();
    frames_for(1500ms);
    EXPECT_EQ(console.err(),
              Strings{"Échec de l'activation du pont d'émission TX : Carte son Icom d'émission TX introuvable"});
}

TEST_F(BridgeRuleTest, ABridgeStartedWhileTheRuleSaysNoIsStoppedNextFrame) {
    set(false, false, true, false, false);
    ASSERT_TRUE(start_rx_bridge(app)); // as the configuration window does
    console.clear();
    update_audio_bridges(app);
    EXPECT_FALSE(app.audio.rx_bridge);
    EXPECT_EQ(console.out(), Strings{kRx.stopped});
}

} // namespace
} // namespace orvalis::test
