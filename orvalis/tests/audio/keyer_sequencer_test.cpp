// The beacon loop step by step with an instant the test moves: the orders on
// the wire, the phases, the samples that cannot play, the stops, and the
// refused durations.
#include "gui/keyer/keyer_player.hpp"
#include "keyer_fixture.hpp"
#include "platform/testing/pulse_peers.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace orvalis::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(KeyerSeconds, ConversionAndRefusals) {
    struct Case {
        float s;
        std::optional<int64_t> ns;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {5.0f, 5'000'000'000},
        {1.5f, 1'500'000'000},
        {0.4e-9f, 0},
        {0.6e-9f, 1},
        {95.3f, 95'300'003'052},
        {-1.0f, {}},
        {-1e-9f, {}},
        {inf, {}},
        {-inf, {}},
        {nan, {}},
        {1e30f, {}},
        {9.0e9f, 8'999'999'488'000'000'000},
    };
    for (const auto &c : cases) {
        const auto d = keyer_seconds(c.s);
        ASSERT_EQ(d.has_value(), c.ns.has_value()) << c.s;
        if (d) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(*d).count(), *c.ns) << c.s;
        }
    }
}

TEST_F(KeyerTest, ACycleKeysDataFirstAndReleasesAfterItsDuration) {
    ASSERT_NO_FATAL_FAILURE(linked_with_a_1s_sample(2.0f, 3.0f));
    start();
    ASSERT_TRUE(step(0s));
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    EXPECT_TRUE(app.radio.ptt);
    EXPECT_TRUE(app.radio.active().is_data_mode);
    EXPECT_EQ(app.radio.last_edit, t0);
    EXPECT_EQ(app.keyer.state, 1);
    EXPECT_TRUE(app.keyer.playback);
    EXPECT_TRUE(playing_on("codec")); // "Sélection automatique" found the codec
    EXPECT_FALSE(app.keyer.status);

    ASSERT_TRUE(step(2s - 1ns));
    EXPECT_EQ(app.keyer.state, 1);
    EXPECT_TRUE(sent().empty());
    ASSERT_TRUE(step(2s));
    EXPECT_EQ(app.keyer.state, 2);
    EXPECT_EQ(sent(), Strings{"Ptt0"});
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_TRUE(app.radio.active().is_data_mode); // DATA stays on between transmissions
    EXPECT_FALSE(app.keyer.playback);
    EXPECT_FALSE(playing_on("codec"));

    ASSERT_TRUE(step(5s - 1ns));
    EXPECT_TRUE(sent().empty());
    ASSERT_TRUE(step(5s)); // the same memory again
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    EXPECT_EQ(app.keyer.state, 1);
    EXPECT_EQ(app.keyer.selected, 0u);
    EXPECT_TRUE(playing_on("codec"));
}

TEST_F(KeyerTest, ThePlaybackPlaysTheFileAtTheDevicesRateAndStopsWhenDropped) {
    link_up();
    ASSERT_TRUE(write_tone_file("cq.mp3", 1.0, 440, 44100, 1));
    memory().mp3path = "cq.mp3";
    app.keyer.keyer_chosen_device = "Haut-parleurs";
    start();
    step(0s);
    auto *out = playing_on("spk");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->config().sample_rate, 44100u);
    std::vector<float> left;
    for (int block = 0; block < 20; ++block)
        for (size_t i = 0; auto v : out->pull<int16_t>(2 * 2205))
            if (i++ % 2 == 0) left.push_back(float(v) / 32767.0f);
    // Past the encoder's first frames the tone is there at 44.1 kHz.
    const std::span<const float> middle(left.data() + 8820, 22050);
    const auto facts = plat::audio::testing::analyse_tone(middle, 44100);
    EXPECT_TRUE(plat::audio::testing::is_tone(facts, 440, 0.5 / std::sqrt(2.0)))
        << facts.frequency << " Hz, RMS " << facts.rms;
    stop_keyer_loop(app, t0 + 1s);
    EXPECT_FALSE(playing_on("spk"));
    EXPECT_EQ(fake->live_streams(), 0u);
}

// Keyed without a radio that answers, the desk would key the radio at the
// next connect: the loop does not start, and its status says why.
TEST_F(KeyerTest, WithoutARadioThatAnswersTheLoopDoesNotStart) {
    const std::string why = "Radio non connectée : la balise n'émet qu'avec la radio en ligne.";
    ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
    memory().mp3path = "cq.wav";
    for (bool link_open : {false, true}) {
        SCOPED_TRACE(link_open ? "the radio silent" : "no link");
        app.keyer.status.reset();
        app.link.link_open = link_open;
        start();
        EXPECT_FALSE(app.keyer.running);
        EXPECT_EQ(app.keyer.status, why);
        EXPECT_FALSE(step(0s));
        EXPECT_FALSE(app.radio.ptt || app.radio.active().is_data_mode);
        EXPECT_FALSE(app.keyer.playback);
    }
    link_up();
    start();
    EXPECT_FALSE(app.keyer.status) << "a start that runs clears it";
    ASSERT_TRUE(step(0s));
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
}

// The sound card lost mid-transmission (the USB codec unplugged): the radio
// is not left keyed on silence. The transmission ends as a stop ends it, the
// loop stops, and the status says why with the server's words.
TEST_F(KeyerTest, APlaybackThatFailsEndsTheTransmissionAndTheLoop) {
    ASSERT_NO_FATAL_FAILURE(transmitting_for_30s());
    auto *out = playing_on("codec");
    ASSERT_TRUE(out);
    ASSERT_TRUE(step(1s));
    out->fail("Entity killed");
    EXPECT_FALSE(step(1s + 20ms));
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(sent(), (Strings{"Ptt0", "Data0"}));
    EXPECT_FALSE(app.radio.ptt || app.radio.active().is_data_mode);
    EXPECT_EQ(app.keyer.status, "Carte son perdue, émission arrêtée: Entity killed");
    EXPECT_FALSE(app.keyer.playback);
    EXPECT_EQ(fake->live_streams(), 0u);
}

// DATA asked for but not held by the radio (it refused the frame: the
// desk's picture shows the radio's own mode again) would put the sample
// nowhere: the transmission ends as a stop ends it and the status says why.
// A memory that does not ask for DATA transmits in whatever mode there is.
TEST_F(KeyerTest, ARadioThatDoesNotHoldTheDataModeEndsTheTransmissionAndTheLoop) {
    ASSERT_NO_FATAL_FAILURE(transmitting_for_30s());
    app.radio.active().is_data_mode = false;
    EXPECT_FALSE(step(100ms));
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(sent(), (Strings{"Ptt0", "Data0"}));
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_EQ(app.keyer.status, "La radio n'est pas en mode DATA, émission arrêtée");
    EXPECT_FALSE(app.keyer.playback);
    EXPECT_EQ(fake->live_streams(), 0u);

    memory().datamode = false;
    app.keyer.status.reset();
    start();
    ASSERT_TRUE(step(1s));
    EXPECT_EQ(sent(), Strings{"Ptt1"});
    ASSERT_TRUE(step(1s + 100ms));
    EXPECT_EQ(app.keyer.state, 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(app.keyer.status);
}

// A sample whose duration is its playing time (as the upload sets it)
// reaches the device later than the duration says, by what the stream holds:
// transmit-off waits until the stream was given the sample's end and that
// has played, but never more than a second past the duration. A longer
// sample is cut at the duration.
TEST_F(KeyerTest, TransmitOffWaitsForTheEndOfASampleThatFitsItsDuration) {
    link_up();
    ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440, 22050));
    memory().mp3path = "cq.wav";
    memory().duration = 1.0f;
    start();
    ASSERT_TRUE(step(0s));
    sent();
    auto *out = playing_on("codec"); // 22.05 kHz mono float
    ASSERT_TRUE(out);
    out->set_latency(40ms);
    for (int i = 0; i < 9; ++i)
        out->pull<float>(2205); // 0.9 s given to the stream
    ASSERT_TRUE(step(1s));
    EXPECT_EQ(app.keyer.state, 1) << "the sample's end is still to come";
    EXPECT_TRUE(sent().empty());
    out->pull<float>(2205);
    out->pull<float>(2205); // the end, and silence after it
    ASSERT_TRUE(step(1s + 60ms));
    EXPECT_EQ(app.keyer.state, 1); // what the stream holds is still to play
    ASSERT_TRUE(step(1s + 99ms));
    EXPECT_EQ(app.keyer.state, 1);
    ASSERT_TRUE(step(1s + 100ms));
    EXPECT_EQ(app.keyer.state, 2);
    EXPECT_EQ(sent(), Strings{"Ptt0"});

    // A stream that never takes the end: released a second past the duration.
    ASSERT_TRUE(step(1s + 100ms + 10s)); // the interval's end: transmitting again
    sent();
    const auto again = t0 + 1s + 100ms + 10s;
    ASSERT_TRUE(keyer_step(app, again + 1s + 999ms));
    EXPECT_EQ(app.keyer.state, 1);
    ASSERT_TRUE(keyer_step(app, again + 2s));
    EXPECT_EQ(app.keyer.state, 2);
    EXPECT_EQ(sent(), Strings{"Ptt0"});

    // A sample longer than its transmission is cut at the duration.
    stop_keyer_loop(app, again + 3s);
    ASSERT_TRUE(write_tone_file("long.wav", 2.0, 440, 22050));
    memory().mp3path = "long.wav";
    start();
    sent();
    ASSERT_TRUE(keyer_step(app, again + 4s));
    ASSERT_TRUE(keyer_step(app, again + 5s));
    EXPECT_EQ(app.keyer.state, 2);
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1", "Ptt0"}));
}

// The sample's output is opened and its file decoded by an audio job, off
// the frame (a sound server that does not answer holds that up to its
// time-outs): until the job is done the loop waits where it is, the radio
// unkeyed, at the start and after each interval, and the transmission's
// duration counts from the keying. A stop meanwhile keys nothing and
// releases what the job opens.
TEST_F(KeyerTest, TheSampleIsPreparedOffTheFrameAndTheRadioKeyedOnlyOnceItIsReady) {
    std::vector<std::function<void()>> jobs;
    desk_services().run_audio_job = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    const auto run_jobs = [&] {
        for (auto &job : std::exchange(jobs, {}))
            job();
    };
    ASSERT_NO_FATAL_FAILURE(linked_with_a_1s_sample(2.0f, 3.0f));
    start();
    ASSERT_TRUE(step(0s));
    ASSERT_TRUE(step(100ms));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app.keyer.state, 0);
    EXPECT_EQ(fake->live_streams(), 0u);
    ASSERT_EQ(jobs.size(), 1u); // asked for once
    run_jobs();
    ASSERT_TRUE(step(200ms));
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    EXPECT_TRUE(playing_on("codec"));
    ASSERT_TRUE(step(2s + 199ms));
    EXPECT_EQ(app.keyer.state, 1);
    ASSERT_TRUE(step(2s + 200ms));
    EXPECT_EQ(sent(), Strings{"Ptt0"});
    ASSERT_TRUE(step(5s + 200ms)); // the interval's end: the next sample asked for
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app.keyer.state, 2);
    ASSERT_EQ(jobs.size(), 1u);
    run_jobs();
    ASSERT_TRUE(step(5s + 300ms));
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    EXPECT_EQ(app.keyer.phase_start, t0 + 5s + 300ms);

    stop_keyer_loop(app, t0 + 6s);
    start();
    ASSERT_TRUE(step(7s));
    ASSERT_EQ(jobs.size(), 1u);
    stop_keyer_loop(app, t0 + 7s + 100ms);
    run_jobs();
    EXPECT_EQ(sent(), (Strings{"Ptt0", "Data0", "Ptt0", "Data0"})); // the two stops' own
    EXPECT_FALSE(step(8s));
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_EQ(fake->live_streams(), 0u);
}

// The memory's file, then the chosen device, changed while the sample is
// still being prepared: each change has the sample prepared again, and the
// transmission plays the last file on the last device; what was prepared
// for the old ones is let go with its output.
TEST_F(KeyerTest, AFileOrDeviceChangedWhileTheSampleIsPreparedHasItPreparedAgain) {
    std::vector<std::function<void()>> jobs;
    desk_services().run_audio_job = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
    ASSERT_NO_FATAL_FAILURE(linked_with_a_1s_sample(2.0f, 3.0f));
    ASSERT_TRUE(write_tone_file("other.wav", 1.5, 440));
    start();
    ASSERT_TRUE(step(0s));
    ASSERT_EQ(jobs.size(), 1u);
    memory().mp3path = "other.wav";
    ASSERT_TRUE(step(100ms));
    ASSERT_EQ(jobs.size(), 2u) << "not prepared again for the new file";
    app.keyer.keyer_chosen_device = "Haut-parleurs";
    ASSERT_TRUE(step(200ms));
    ASSERT_EQ(jobs.size(), 3u) << "not prepared again for the new device";
    EXPECT_TRUE(sent().empty());
    for (auto &job : std::exchange(jobs, {}))
        job();
    ASSERT_TRUE(step(300ms));
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    ASSERT_TRUE(app.keyer.playback);
    EXPECT_NEAR(app.keyer.playback->sample_seconds.value_or(0), 1.5, 0.01);
    EXPECT_TRUE(playing_on("spk"));
    EXPECT_EQ(fake->live_streams(), 1u);
}

TEST_F(KeyerTest, ABlankPathKeysWithoutSoundOrText) {
    link_up();
    memory().mp3path = "  \t";
    start();
    step(0s);
    EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1"}));
    EXPECT_FALSE(app.keyer.playback);
    EXPECT_EQ(fake->live_streams(), 0u);
    EXPECT_FALSE(app.keyer.status);
}

// A sample that cannot play keys nothing: the loop stops with the reason,
// whether it fails at the start or at a later transmission.
TEST_F(KeyerTest, ASampleThatCannotPlayNeverKeysAndStopsTheLoop) {
    struct Case {
        const char *what;
        std::function<void()> spoil;
        const char *prefix;
    };
    const Case cases[] = {
        {"missing file", [] { std::filesystem::remove("cq.wav"); },
         "Fichier audio introuvable: No such file or directory"},
        {"undecodable file", [] { write_file("cq.wav", std::string(4096, 'x')); }, "Décodage MP3 impossible: "},
        {"no sound card", [this] { fake->devices.clear(); }, "Ouverture de la carte son impossible: "},
    };
    const auto fresh_backend = [this] {
        fake = std::make_shared<FakeBackend>();
        fake->add(Direction::Playback, "codec", "USB Audio CODEC", {}, {}, {1, 22050, SampleFormat::F32});
        plat::audio::set_backend(fake);
    };
    for (const auto &c : cases) {
        for (bool later : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (later ? ", later transmission" : ", first transmission"));
            fresh_backend();
            link_up();
            ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
            memory().mp3path = "cq.wav";
            app.keyer.status.reset();
            start();
            if (later) {
                ASSERT_TRUE(step(0s));
                ASSERT_TRUE(step(5s));
                EXPECT_EQ(sent(), (Strings{"Data1", "Ptt1", "Ptt0"}));
            }
            c.spoil();
            EXPECT_FALSE(step(later ? 15s : 0s));
            EXPECT_FALSE(app.keyer.running);
            EXPECT_EQ(app.keyer.state, 0);
            EXPECT_FALSE(app.radio.ptt);
            ASSERT_TRUE(app.keyer.status);
            EXPECT_TRUE(app.keyer.status->starts_with(c.prefix)) << *app.keyer.status;
            EXPECT_GT(app.keyer.status->size(), std::string(c.prefix).size() - 1) << "the failure's own words";
            // Never keyed; a loop that had switched DATA on switches it off.
            EXPECT_EQ(sent(), later ? (Strings{"Ptt0", "Data0"}) : Strings{});
            EXPECT_EQ(app.radio.active().is_data_mode, false);
            EXPECT_FALSE(app.keyer.playback);
            EXPECT_EQ(fake->live_streams(), 0u) << "an output opened for it is released";
            EXPECT_FALSE(step(20s));
            EXPECT_TRUE(sent().empty());
        }
    }
}

TEST_F(KeyerTest, ACardThatOpensClearsTheLastWarning) {
    link_up();
    ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
    memory().mp3path = "cq.wav";
    app.keyer.status = "Ouverture de la carte son impossible: occupée";
    start();
    ASSERT_TRUE(step(0s));
    EXPECT_FALSE(app.keyer.status);
    EXPECT_TRUE(app.keyer.playback);
}

TEST_F(KeyerTest, TransmitChangedElsewhereStopsTheLoop) {
    for (bool during_tx : {true, false}) {
        SCOPED_TRACE(during_tx ? "released during a transmission" : "keyed during the interval");
        link_up();
        ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
        memory().mp3path = "cq.wav";
        start();
        step(0s);
        if (!during_tx) step(5s);
        sent();
        app.radio.ptt = !during_tx; // the VFO window, the Space key, the knob...
        EXPECT_FALSE(step(6s));
        EXPECT_FALSE(app.keyer.running);
        EXPECT_EQ(app.keyer.state, 0);
        EXPECT_FALSE(app.radio.ptt);
        EXPECT_FALSE(app.radio.active().is_data_mode);
        EXPECT_FALSE(app.keyer.playback);
        EXPECT_EQ(sent(), (Strings{"Ptt0", "Data0"}));
        EXPECT_EQ(app.radio.last_edit, t0 + 6s);
    }
}

TEST_F(KeyerTest, StopSendsTransmitOffBeforeDataOffEvenWhenTheCyclesLeftDataAlone) {
    link_up();
    memory().datamode = false; // DATA goes off all the same
    app.radio.active().is_data_mode = true;
    start();
    step(0s);
    EXPECT_EQ(sent(), Strings{"Ptt1"});
    EXPECT_TRUE(app.radio.active().is_data_mode);
    step(5s);
    step(15s);
    EXPECT_TRUE(app.radio.active().is_data_mode); // never touched by the cycles
    sent();
    stop_keyer_loop(app, t0 + 16s);
    EXPECT_EQ(sent(), (Strings{"Ptt0", "Data0"}));
    EXPECT_FALSE(app.radio.active().is_data_mode);
}

// The loop ends with the link, in either phase, and when the radio stops
// answering: a reconnect finds nothing to key.
TEST_F(KeyerTest, ALinkThatGoesEndsTheLoop) {
    for (bool during_tx : {true, false}) {
        for (bool link_gone : {true, false}) {
            SCOPED_TRACE(std::string(during_tx ? "transmitting" : "receive interval") +
                         (link_gone ? ", disconnected" : ", the radio asleep"));
            link_up();
            start();
            step(0s);
            if (!during_tx) step(5s);
            sent();
            if (link_gone) {
                // As disconnect_radio leaves the desk.
                app.link.link_open = app.link.radio_alive = false;
                app.radio.ptt = false;
                app.link.command_tx.reset();
            } else {
                app.link.radio_alive = false;
            }
            EXPECT_FALSE(step(6s));
            EXPECT_FALSE(app.keyer.running);
            EXPECT_EQ(app.keyer.status, kKeyerNeedsRadio);
            EXPECT_FALSE(app.radio.ptt || app.radio.active().is_data_mode);
            EXPECT_EQ(sent(), link_gone ? Strings{} : (Strings{"Ptt0", "Data0"}));
            EXPECT_FALSE(step(20s));
        }
    }
}

TEST_F(KeyerTest, AZeroDurationEndsAtTheNextStep) {
    link_up();
    memory().duration = 0.0f;
    start();
    step(0s);
    EXPECT_EQ(app.keyer.state, 1);
    step(1ns);
    EXPECT_EQ(app.keyer.state, 2);
}

TEST_F(KeyerTest, AnInvalidDurationOrIntervalNeverStartsTheLoop) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float duration, interval;
        const char *status;
    };
    const Case cases[] = {
        {nan, 10, "Durée d'émission invalide : nan s"},
        {-1, 10, "Durée d'émission invalide : -1 s"},
        {5, inf, "Intervalle de réception invalide : inf s"},
        {5, 1e30f, "Intervalle de réception invalide : 1e+30 s"},
    };
    link_up();
    for (const auto &c : cases) {
        memory().duration = c.duration;
        memory().interval = c.interval;
        start();
        EXPECT_FALSE(step(0s));
        EXPECT_FALSE(app.keyer.running);
        EXPECT_EQ(app.keyer.status, c.status);
        EXPECT_FALSE(app.radio.ptt);
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(KeyerTest, TheDeviceIsResolvedAtEachTransmission) {
    link_up();
    struct Case {
        const char *chosen;
        const char *device;
    };
    const Case cases[] = {{"Sélection automatique", "codec"}, {"Haut-parleurs", "spk"}, {"Casque", "spk"}};
    ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
    memory().mp3path = "cq.wav";
    for (const auto &c : cases) {
        app.keyer.keyer_chosen_device = c.chosen;
        start();
        step(0s);
        EXPECT_TRUE(playing_on(c.device)) << c.chosen;
        stop_keyer_loop(app, t0);
    }
}

TEST_F(KeyerTest, AnOutputThatRefusesItsOwnFormatOpensInFloatStereo) {
    link_up();
    for (auto &d : fake->devices)
        d.config_error = "format inconnu";
    ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
    memory().mp3path = "cq.wav";
    start();
    step(0s);
    auto *out = playing_on("codec");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->config().channels, 2);
    EXPECT_EQ(out->config().sample_rate, 48000u);
    EXPECT_EQ(out->config().format, SampleFormat::F32);
}

} // namespace
} // namespace orvalis::test
