// The bridges on the shared sound server: null sinks of the test's own stand
// for the radio's codec, the PC speakers and the PC microphone; a tone
// played into one comes out of the other, judged by frequency and level.
// The desk is linked to the simulated radio for the switch between bridges.
#include "../core/sim_radio.hpp"
#include "../core/test_support.hpp"
#include "audio_fixture.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/audio/sample_queue.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "platform/sys.hpp"
#include "platform/testing/pulse_peers.hpp"
#include "tone_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <unistd.h>

namespace orvalis::test {
namespace {

using namespace plat::audio::testing;

constexpr double kToneRms = 0.5 / 1.4142135623730951;

std::string unique(const char *base) {
    return std::string(base) + "_" + std::to_string(::getpid());
}

bool has_line(const std::vector<std::string> &lines, const std::string &want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
}

class BridgeEndToEnd : public ::testing::Test {
protected:
    BridgeEndToEnd() {
        plat::audio::set_backend(nullptr);
        auto &s = desk_services();
        s.raise_audio_thread = [] { return plat::raise_current_thread_for_audio(); };
        s.stop_audio_bridges = [](App &a) {
            stop_rx_bridge(a);
            stop_tx_bridge(a);
        };
        s.save_settings = [](const App &) {};
    }
    ~BridgeEndToEnd() override {
        if (app.link.link_open) disconnect_radio(app);
        stop_rx_bridge(app);
        stop_tx_bridge(app);
    }
    void SetUp() override {
        ASSERT_TRUE(sound_server_up()) << "no sound server (XDG_RUNTIME_DIR?)";
        ASSERT_TRUE(codec.ok() && speakers.ok() && mic.ok());
        // The backend lists them once the server has told it about them.
        ASSERT_TRUE(eventually([&] {
            return find_audio_device(devices_of(Direction::Capture), "Monitor of " + mic.description()).has_value();
        }));
        auto &a = app.audio;
        a.audio_input_device = "Monitor of " + codec.description(); // what the radio receives
        a.audio_monitor_device = speakers.description();
        a.audio_mic_device = "Monitor of " + mic.description();
        a.audio_output_device = codec.description(); // what the radio sends
        a.rx_audio_monitor = true;
    }

    ConsoleLines console; // before the App: its bridges print when released
    NullSink codec{unique("Radio_CODEC")};
    NullSink speakers{unique("Haut_Parleurs")};
    NullSink mic{unique("Micro_PC")};
    TempCwd cwd;
    App app;
};

TEST_F(BridgeEndToEnd, RxCarriesTheRadioToTheSpeakersAndTxTheMicrophoneToTheRadio) {
    TonePlayer radio(codec.name(), 1000, 0.5f);
    TonePlayer voice(mic.name(), 600, 0.5f);
    Recorder heard(speakers.monitor());
    ASSERT_TRUE(radio.ok() && voice.ok() && heard.ok());

    app.link.link_open = app.link.radio_alive = true;
    update_audio_bridges(app);
    ASSERT_TRUE(app.audio.rx_bridge);
    EXPECT_TRUE(heard.wait_for_tone(1000, kToneRms, 20s));
    // Both stream threads were raised once each.
    EXPECT_TRUE(eventually([&] {
        const auto out = console.out(), err = console.err();
        return std::count(out.begin(), out.end(), kAudioThreadRegistered) +
                   std::count_if(err.begin(), err.end(),
                                 [](const std::string &l) { return l.starts_with(kAudioThreadRefused); }) ==
               2;
    }));

    // A refresh of the lists leaves the running streams alone.
    NullSink late(unique("Branche_Tard"));
    ASSERT_TRUE(eventually([&] {
        refresh_audio_devices(app);
        const auto &n = app.audio.output_device_names;
        return std::find(n.begin(), n.end(), late.description()) != n.end();
    }));
    EXPECT_TRUE(heard.wait_for_tone(1000, kToneRms, 5s));

    // Data transmit: the radio's codec now gets the microphone.
    Recorder sent(codec.monitor());
    ASSERT_TRUE(sent.ok());
    app.radio.active().is_data_mode = app.radio.ptt = true;
    console.clear();
    update_audio_bridges(app);
    EXPECT_FALSE(app.audio.rx_bridge);
    ASSERT_TRUE(app.audio.tx_bridge);
    EXPECT_TRUE(has_line(console.out(), "Pont audio d'écoute RX désactivé"));
    EXPECT_TRUE(has_line(console.out(), "Pont audio d'émission TX activé (Micro PC -> Icom TX USB)"));
    radio.on(false);
    EXPECT_TRUE(sent.wait_for_tone(600, kToneRms, 20s));
    EXPECT_TRUE(heard.wait_for_silence(10s));
    stop_tx_bridge(app);
    EXPECT_TRUE(eventually([&] { return has_line(console.out(), kAudioThreadReleased); }));
}

TEST_F(BridgeEndToEnd, UnpluggedSpeakersEndTheBridgeWithItsErrorText) {
    TonePlayer radio(codec.name(), 1000, 0.5f);
    ASSERT_TRUE(start_rx_bridge(app));
    ASSERT_TRUE(speakers.unload());
    EXPECT_TRUE(eventually([&] {
        for (const auto &l : console.err())
            if (l.starts_with("Erreur flux écoute PC : ") && l.size() > 25) return true;
        return false;
    }));
    EXPECT_TRUE(app.audio.rx_bridge); // it stays until the rule or the window stops it
    console.clear();
    stop_rx_bridge(app);
    EXPECT_TRUE(has_line(console.out(), "Pont audio d'écoute RX désactivé"));
    // Gone for good: the next start names the missing device.
    ASSERT_TRUE(eventually([&] {
        const auto st = start_rx_bridge(app);
        return !st && st.error().text == "Périphérique d'écoute audio PC introuvable";
    }));
}

// Devices of different rates and channel counts: the server converts
// between them, so the tone keeps its pitch (a 48 kHz capture played sample
// for sample into a 44.1 kHz device comes out at 918.75 Hz instead of 1 kHz).
TEST_F(BridgeEndToEnd, AToneKeepsItsFrequencyBetweenDevicesOfOtherRatesAndChannels) {
    struct Case {
        uint32_t capture_rate;
        int capture_channels;
        uint32_t playback_rate;
        int playback_channels;
    };
    const Case cases[] = {{48000, 2, 44100, 2}, {44100, 1, 48000, 2}, {96000, 2, 24000, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capture_rate << " Hz x" << c.capture_channels << " -> "
                                          << c.playback_rate << " Hz x" << c.playback_channels);
        const std::string row = std::to_string(c.capture_rate) + "_" + std::to_string(c.playback_rate);
        NullSink from(unique("Source") + "_" + row, c.capture_rate, c.capture_channels);
        NullSink to(unique("Destination") + "_" + row, c.playback_rate, c.playback_channels);
        ASSERT_TRUE(from.ok() && to.ok());
        ASSERT_TRUE(eventually(
            [&] { return find_audio_device(devices_of(Direction::Playback), to.description()).has_value(); }));
        TonePlayer source(from.name(), 1000, 0.5f);
        Recorder heard(to.monitor());
        ASSERT_TRUE(source.ok() && heard.ok());
        app.audio.audio_input_device = "Monitor of " + from.description();
        app.audio.audio_monitor_device = to.description();
        ASSERT_TRUE(start_rx_bridge(app));
        EXPECT_TRUE(heard.wait_for_tone(1000, kToneRms, 20s)) << [&] {
            const auto t = analyse_tone(heard.last(0.2), heard.rate());
            return std::to_string(t.frequency) + " Hz, RMS " + std::to_string(t.rms);
        }();
        auto stopping = std::async(std::launch::async, [&] { stop_rx_bridge(app); });
        ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
    }
}

// A sound server of the test's own, stopped for 10 s as a stalled server is
// and resumed: it then hands the bridge's capture everything it held back,
// which the bridge must drop rather than play seconds late for good. A tone
// switched on a second after the resume comes out at the speakers a tenth of
// a second or so after the codec, a few tenths when a loaded machine holds
// the stream threads up for a while; with the backlog kept, the whole stall
// after it (3 s after it still without the drop of a full queue). The check
// is the second of the name.
TEST(BridgeStall, AfterTheSoundServerStallsTheBridgePlaysLiveAudioWithinASecond) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.ok()) << "no private sound server";
    plat::audio::set_backend(nullptr); // the next one reaches the private server
    ConsoleLines console;
    NullSink codec(unique("Radio_CODEC")), speakers(unique("Haut_Parleurs"));
    ASSERT_TRUE(codec.ok() && speakers.ok());
    App app;
    app.audio.audio_input_device = "Monitor of " + codec.description();
    app.audio.audio_monitor_device = speakers.description();
    ASSERT_TRUE(eventually(
        [&] { return find_audio_device(devices_of(Direction::Playback), speakers.description()).has_value(); }));
    {
        TonePlayer radio(codec.name(), 1000, 0.5f);
        Recorder heard(speakers.monitor());
        ASSERT_TRUE(radio.ok() && heard.ok());
        ASSERT_TRUE(start_rx_bridge(app));
        ASSERT_TRUE(heard.wait_for_tone(1000, kToneRms, 20s));
        radio.on(false);
        ASSERT_TRUE(heard.wait_for_silence(10s)); // what the stall holds back is silence
    }

    server.stall();
    std::this_thread::sleep_for(10s);
    server.resume();
    const auto resumed = std::chrono::steady_clock::now();
    TonePlayer radio(codec.name(), 1000, 0.5f, false);
    Recorder sent(codec.monitor()), heard(speakers.monitor());
    ASSERT_TRUE(radio.ok() && sent.ok() && heard.ok());
    std::this_thread::sleep_until(resumed + 1s);
    radio.on(true);
    // Where the tone starts in each monitor's recording, and when that sample
    // was at the monitor: told by the recording's soonest read around it, so
    // that a recorder held up on a loaded machine does not move it.
    std::optional<size_t> at_codec, at_speakers;
    ASSERT_TRUE(eventually([&] { return (at_codec = sent.index_above(0.1f, 0)).has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] { return (at_speakers = heard.index_above(0.1f, 0)).has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] {
        return sent.received() > *at_codec + size_t(sent.rate()) &&
               heard.received() > *at_speakers + size_t(heard.rate());
    }));
    const auto from = sent.source_time(*at_codec), to = heard.source_time(*at_speakers);
    ASSERT_TRUE(from && to);
    EXPECT_LT(*to - *from, 1s) << std::chrono::duration<double>(*to - *from).count() << " s late";
    stop_rx_bridge(app);
    plat::audio::set_backend(nullptr);
}

// A 1 kHz tone for a minute through two RX bridges at once: a 48 kHz mono
// codec and a 44.1 kHz stereo codec, each to 48 kHz stereo speakers of its
// own. Each codec's monitor is recorded beside its speakers' monitor. The
// bridge runs dry only when a stream thread was held up (a loaded machine),
// and the speakers hear no gap beyond the source's and those run-dry ones;
// when neither the bridge nor the server ran dry, the bridge kept its
// buffering and nothing was dropped, the tone comes out as long as it went
// in. What it took in is what it played and dropped, plus what it held.
TEST(BridgeCushionOnTheServer, AMinuteOfToneComesOutWholeFromA48AndA441KhzCodec) {
    ASSERT_TRUE(sound_server_up()) << "no sound server (XDG_RUNTIME_DIR?)";
    plat::audio::set_backend(nullptr);
    ConsoleLines console;
    desk_services().raise_audio_thread = [] { return plat::raise_current_thread_for_audio(); };
    struct Side : ToneBridge {
        using ToneBridge::ToneBridge;
        std::shared_ptr<SampleQueue> queue;
        uint64_t underruns_before = 0, late_before = 0, late_plays_before = 0, dropped_before = 0,
                 underflows_before = 0;
        size_t ahead_before = 0, cushion_before = 0;
        uint64_t underflows() const { return app->audio.rx_bridge->playback_stream->stats().underruns; }
    };
    Side sides[2] = {{"48 kHz mono", 48000, 1}, {"44.1 kHz stereo", 44100, 2}};
    TempCwd cwd;
    for (auto &s : sides)
        ASSERT_TRUE(
            s.make_sinks(std::to_string(::getpid()) + "_" + std::to_string(s.rate) + "_" + std::to_string(s.channels)));
    for (auto &s : sides)
        ASSERT_TRUE(s.make_peers());
    for (auto &s : sides)
        ASSERT_TRUE(eventually([&] { return s.rendering(); }, 20s));
    for (auto &s : sides) {
        const auto codec = find_audio_device(devices_of(Direction::Capture), "Monitor of " + s.codec->description());
        ASSERT_TRUE(codec);
        const auto cfg = plat::audio::backend().default_stream_config(*codec, Direction::Capture);
        ASSERT_TRUE(cfg);
        ASSERT_EQ(cfg->sample_rate, s.rate) << s.what; // the codec kept its own rate
        ASSERT_TRUE(s.start());
        s.queue = s.app->audio.rx_bridge->queue;
    }
    std::this_thread::sleep_for(2s);
    for (auto &s : sides) {
        s.in->watch_from_now();
        s.out->watch_from_now();
        s.underruns_before = s.counts->underruns;
        s.late_before = s.counts->late_captures;
        s.late_plays_before = s.counts->late_plays;
        s.dropped_before = s.counts->dropped;
        s.underflows_before = s.underflows();
        s.ahead_before = s.counts->ahead;
        s.cushion_before = s.counts->cushion;
        s.tone->on(true);
    }
    std::this_thread::sleep_for(62s);
    for (auto &s : sides)
        s.tone->on(false);
    std::this_thread::sleep_for(1s);
    for (auto &s : sides) {
        SCOPED_TRACE(s.what);
        const uint64_t server_dry = s.underflows() - s.underflows_before; // the playback stream itself
        auto stopping = std::async(std::launch::async, [&] { stop_rx_bridge(*s.app); });
        ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
        const ToneWatch in = s.in->watch(), out = s.out->watch();
        ASSERT_TRUE(in.first() && in.last() && out.first() && out.last());
        const double in_s = double(*in.last() - *in.first()) / s.in->rate();
        const double out_s = double(*out.last() - *out.first()) / s.out->rate();
        EXPECT_GT(in_s, 55.0);
        const auto &c = *s.counts;
        const uint64_t dry = c.underruns - s.underruns_before, late = c.late_captures - s.late_before;
        const uint64_t late_plays = c.late_plays - s.late_plays_before;
        const uint64_t dropped = c.dropped - s.dropped_before;
        // Run dry only when a stream thread itself was held up (a loaded machine).
        EXPECT_LE(dry, late + late_plays) << "ran dry " << dry << " times, " << late << " late captures, " << late_plays
                                          << " late playback asks, " << server_dry << " server underflows";
        EXPECT_LE(out.gaps(), in.gaps() + dry + server_dry)
            << in.gaps() << " gaps at the codec, " << out.gaps() << " at the speakers";
        // Run dry or nearly, the bridge keeps more: the delay then moves by design.
        const bool kept_as_it_was = c.ahead == s.ahead_before && c.cushion == s.cushion_before;
        if (dry == 0 && dropped == 0 && server_dry == 0 && kept_as_it_was) {
            EXPECT_NEAR(out_s, in_s, 0.015) << "the delay moved while the tone played";
        }
        EXPECT_EQ(c.captured, c.played + c.dropped + s.queue->size());
    }
    plat::audio::set_backend(nullptr);
}

class BridgeWithRadio : public BridgeEndToEnd {
protected:
    void SetUp() override {
        BridgeEndToEnd::SetUp();
        ASSERT_TRUE(start_radio(sim, app));
    }
    // The frame's radio and bridge steps every 10 ms until pred holds.
    template <class P> bool frames_until(P pred, plat::Duration limit = 20s) {
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            drain_radio_events(app, desk_now());
            update_audio_bridges(app);
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    civsim::Simulator sim;
};

TEST_F(BridgeWithRadio, TheLinkedDeskRunsRxWhileReceivingAndTxDuringADataTransmit) {
    TonePlayer radio(codec.name(), 1000, 0.5f);
    TonePlayer voice(mic.name(), 600, 0.5f);
    Recorder heard(speakers.monitor());
    Recorder sent(codec.monitor());
    update_audio_bridges(app);
    EXPECT_FALSE(app.audio.rx_bridge); // no link yet
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(frames_until([&] { return app.link.radio_alive && app.audio.rx_bridge; }));
    EXPECT_TRUE(has_line(console.out(), "Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)"));
    EXPECT_TRUE(heard.wait_for_tone(1000, kToneRms, 20s));

    // As the VFO window keys a data transmit.
    app.radio.last_edit = desk_now();
    app.radio.active().is_data_mode = app.radio.ptt = true;
    send_command(app, RadioCommand::flag(RadioCommandKind::SetDataMode, true));
    send_command(app, RadioCommand::flag(RadioCommandKind::SetPtt, true));
    ASSERT_TRUE(frames_until([&] { return app.audio.tx_bridge && !app.audio.rx_bridge; }));
    ASSERT_TRUE(frames_until([&] { return sim.state().tx; }));
    radio.on(false);
    EXPECT_TRUE(sent.wait_for_tone(600, kToneRms, 20s));

    console.clear();
    disconnect_radio(app); // transmit off, both bridges stopped
    EXPECT_FALSE(app.audio.tx_bridge);
    EXPECT_TRUE(has_line(console.out(), "Pont audio d'émission TX désactivé"));
    EXPECT_FALSE(sim.state().tx);
}

} // namespace
} // namespace orvalis::test
