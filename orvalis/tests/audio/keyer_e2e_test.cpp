// The beacon loop against the simulated radio and a null sink of the sound
// server: DATA on then transmit on at the radio, the sample heard on the
// chosen sound card, transmit off after the duration, and the stop's
// transmit off then DATA off.
#include "../core/sim_radio.hpp"
#include "../core/test_support.hpp"
#include "audio_fixture.hpp"
#include "civsim/civsim.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_worker.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "platform/testing/pulse_peers.hpp"
#include "tone_files.hpp"

#include <cmath>
#include <unistd.h>

namespace orvalis::test {
namespace {

using namespace plat::audio::testing;
using Bytes = std::vector<uint8_t>;

class KeyerOnTheAir : public ::testing::Test {
protected:
    KeyerOnTheAir() {
        plat::audio::set_backend(nullptr);
        desk_services().save_settings = [](const App &) {};
    }
    ~KeyerOnTheAir() override {
        if (app.keyer.running) stop_keyer_loop(app, desk_now());
        if (app.link.link_open) disconnect_radio(app);
    }
    void SetUp() override {
        ASSERT_TRUE(sound_server_up()) << "no sound server (XDG_RUNTIME_DIR?)";
        ASSERT_TRUE(sink.ok());
        ASSERT_TRUE(set_up_beacon(app.keyer, sink.description()));
        ASSERT_TRUE(start_radio(sim, app));
    }
    // The frame's radio and keyer steps every 10 ms until pred holds.
    template <class P> bool frames_until(P pred, plat::Duration limit = std::chrono::seconds(20)) {
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            drain_radio_events(app, desk_now());
            keyer_step(app, desk_now());
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The user's texts, a 30 s sample in the first memory, the radio linked
    // and answering, unkeyed.
    void link_with_a_long_sample() {
        app.lists.language = language_config_default();
        ASSERT_TRUE(
            load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
        ASSERT_TRUE(write_tone_file("long.wav", 30.0, 700));
        app.keyer.memories[0].mp3path = "long.wav";
        app.keyer.memories[0].duration = 30.0f;
        ASSERT_TRUE(connect_radio(app, {}));
        ASSERT_TRUE(frames_until([&] { return app.link.radio_alive && !sim.state().tx; }));
    }
    // When the radio received the first frame whose command part starts with
    // body at or after index `from`; its index goes to *at.
    std::optional<civsim::TimePoint> received(const Bytes &body, size_t from = 0, size_t *at = nullptr) {
        const auto frames = sim.received();
        for (size_t i = from; i < frames.size(); ++i) {
            const auto &b = frames[i].bytes;
            if (b.size() >= 5 + body.size() && std::equal(body.begin(), body.end(), b.begin() + 4)) {
                if (at) *at = i;
                return frames[i].at;
            }
        }
        return std::nullopt;
    }

    ConsoleLines console;
    TempCwd cwd;
    NullSink sink{"Balise_" + std::to_string(::getpid())};
    civsim::Simulator sim;
    App app;
};

TEST_F(KeyerOnTheAir, TheRadioIsKeyedForTheDurationWhileTheSamplePlays) {
    Recorder heard(sink.monitor());
    ASSERT_TRUE(heard.ok());
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(frames_until([&] { return app.link.radio_alive; }));
    ASSERT_TRUE(frames_until([&] { return !app.radio.ptt; }));
    const size_t before = sim.received().size();

    app.keyer.running = true;
    app.keyer.state = 0;
    size_t data_at = 0, key_at = 0, unkey_at = 0;
    ASSERT_TRUE(frames_until([&] { return received({0x1C, 0x00, 0x01}, before, &key_at).has_value(); }));
    ASSERT_TRUE(received({0x1A, 0x06, 0x01}, before, &data_at));
    EXPECT_LT(data_at, key_at); // DATA before transmit
    EXPECT_TRUE(frames_until([&] { return sim.state().tx; }));
    EXPECT_FALSE(app.keyer.status) << *app.keyer.status;
    EXPECT_TRUE(heard.wait_for_tone(700, 0.5 / std::sqrt(2.0), std::chrono::seconds(10)));

    ASSERT_TRUE(frames_until([&] { return received({0x1C, 0x00, 0x00}, key_at, &unkey_at).has_value(); }));
    EXPECT_EQ(app.keyer.state, 2);
    EXPECT_TRUE(heard.wait_for_silence(std::chrono::seconds(10)));

    // The next transmission, stopped halfway: transmit off, then DATA off.
    size_t again = 0;
    ASSERT_TRUE(frames_until([&] { return received({0x1C, 0x00, 0x01}, unkey_at, &again).has_value(); }));
    EXPECT_TRUE(heard.wait_for_tone(700, 0.5 / std::sqrt(2.0), std::chrono::seconds(10)));
    stop_keyer_loop(app, desk_now());
    size_t off = 0, data_off = 0;
    ASSERT_TRUE(frames_until([&] {
        return received({0x1C, 0x00, 0x00}, again, &off) && received({0x1A, 0x06, 0x00}, again, &data_off);
    }));
    EXPECT_LT(off, data_off);
    EXPECT_TRUE(frames_until([&] { return !sim.state().tx; }));
    EXPECT_TRUE(heard.wait_for_silence(std::chrono::seconds(10)));
}

TEST_F(KeyerOnTheAir, AMissingFileNeverKeysTheRadio) {
    app.lists.language = language_config_default();
    ASSERT_TRUE(load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
    app.keyer.memories[0].mp3path = "absente.mp3";
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(frames_until([&] { return app.link.radio_alive && !sim.state().tx; }));
    const size_t before = sim.received().size();
    app.keyer.running = true;
    app.keyer.state = 0;
    ASSERT_TRUE(frames_until([&] { return !app.keyer.running; }));
    EXPECT_EQ(app.keyer.status, "Fichier audio introuvable: No such file or directory");
    // Frames the radio took after the stop show that nothing was still on its way.
    ASSERT_TRUE(frames_until([&] { return sim.received().size() > before + 2; }));
    EXPECT_FALSE(received({0x1C, 0x00, 0x01}, before));
    EXPECT_FALSE(received({0x1A, 0x06, 0x01}, before));
    EXPECT_FALSE(sim.state().tx);
}

// The radio's codec goes in the middle of a long transmission (the USB
// codec unplugged): the radio is released and DATA switched off as a stop
// does, at once, and the keyer says why.
TEST_F(KeyerOnTheAir, ASoundCardLostMidTransmissionReleasesTheRadio) {
    ASSERT_NO_FATAL_FAILURE(link_with_a_long_sample());
    const size_t before = sim.received().size();
    start_keyer_loop(app);
    size_t key_at = 0;
    ASSERT_TRUE(frames_until([&] { return received({0x1C, 0x00, 0x01}, before, &key_at).has_value(); }));
    ASSERT_TRUE(frames_until([&] { return sim.state().tx; }));
    ASSERT_TRUE(sink.unload());
    ASSERT_TRUE(frames_until([&] { return !app.keyer.running; }));
    EXPECT_TRUE(app.keyer.status && app.keyer.status->starts_with("Carte son perdue, émission arrêtée: "))
        << app.keyer.status.value_or("no status");
    size_t off = 0, data_off = 0;
    ASSERT_TRUE(frames_until([&] {
        return received({0x1C, 0x00, 0x00}, key_at, &off) && received({0x1A, 0x06, 0x00}, key_at, &data_off);
    }));
    EXPECT_LT(off, data_off);
    EXPECT_TRUE(frames_until([&] { return !sim.state().tx; }));
    EXPECT_FALSE(app.radio.ptt);
}

// A radio that refuses the DATA mode the memory asks for: the transmission
// it was keyed for ends at once, not at its duration, and the keyer says why.
TEST_F(KeyerOnTheAir, ARadioThatRefusesTheDataModeIsReleasedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(link_with_a_long_sample());
    sim.set_fa(0x1A, true);
    const size_t before = sim.received().size();
    start_keyer_loop(app);
    ASSERT_TRUE(frames_until([&] { return !app.keyer.running; }));
    EXPECT_EQ(app.keyer.status, "La radio n'est pas en mode DATA, émission arrêtée");
    size_t key_at = 0;
    std::optional<civsim::TimePoint> keyed;
    ASSERT_TRUE(frames_until([&] { return (keyed = received({0x1C, 0x00, 0x01}, before, &key_at)).has_value(); }));
    std::optional<civsim::TimePoint> released;
    ASSERT_TRUE(frames_until([&] { return (released = received({0x1C, 0x00, 0x00}, key_at)).has_value(); }));
    EXPECT_LT(*released - *keyed, std::chrono::seconds(10)) << "released only at the duration";
    EXPECT_TRUE(frames_until([&] { return !sim.state().tx; }));
    EXPECT_FALSE(sim.state().data_a);
}

// A 3 s sample whose duration is 3 s, as the upload sets it, is heard to its
// end at the sound card: transmit-off waits for what the stream still holds.
TEST_F(KeyerOnTheAir, ASampleAsLongAsItsTransmissionIsHeardToItsEnd) {
    Recorder heard(sink.monitor());
    ASSERT_TRUE(heard.ok());
    ASSERT_TRUE(write_tone_file("trois.wav", 3.0, 700));
    app.keyer.memories[0].mp3path = "trois.wav";
    app.keyer.memories[0].duration = 3.0f;
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(frames_until([&] { return app.link.radio_alive && !sim.state().tx; }));
    ASSERT_TRUE(frames_until([&] { return heard.received() > 24000; })); // the new sink renders
    heard.watch_from_now();
    start_keyer_loop(app);
    ASSERT_TRUE(frames_until([&] { return app.keyer.state == 2; }));
    stop_keyer_loop(app, desk_now());
    ASSERT_TRUE(heard.wait_for_silence(std::chrono::seconds(10)));
    const ToneWatch tone = heard.watch();
    ASSERT_TRUE(tone.first() && tone.last());
    const double seconds = double(*tone.last() - *tone.first()) / heard.rate();
    EXPECT_GE(seconds, 2.997) << "the end of the sample was cut";
    EXPECT_LE(seconds, 3.1);
}

// A sound server of the test's own that stalls while the loop listens
// between two transmissions: no step waits for it (the next sample is
// prepared by an audio job, as the desk has them run), the radio stays
// unkeyed while the sample cannot play, and once the server is back the
// loop either transmits again or stops with the reason.
TEST(KeyerStall, AStalledSoundServerNeverHoldsTheStepsNorKeysTheRadio) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.ok()) << "no private sound server";
    plat::audio::set_backend(nullptr); // the next one reaches the private server
    ConsoleLines console;
    desk_services().save_settings = [](const App &) {};
    AudioWorker worker;
    desk_services().run_audio_job = [&](std::function<void()> job) { worker.post(std::move(job)); };
    TempCwd cwd;
    NullSink sink("Balise_" + std::to_string(::getpid()));
    ASSERT_TRUE(sink.ok());
    civsim::Simulator sim;
    App app;
    app.lists.language = language_config_default();
    ASSERT_TRUE(load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
    ASSERT_TRUE(set_up_beacon(app.keyer, sink.description())); // 2 s every 3 s
    ASSERT_TRUE(start_radio(sim, app));
    ASSERT_TRUE(connect_radio(app, {}));
    plat::Duration longest{};
    bool keyed_while_stalled = false, stalled = false;
    const auto frames_until = [&](auto pred, plat::Duration limit) {
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            const auto t = desk_now();
            drain_radio_events(app, t);
            keyer_step(app, t);
            if (stalled) {
                longest = std::max(longest, desk_now() - t);
                keyed_while_stalled |= app.radio.ptt || sim.state().tx;
            }
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(frames_until([&] { return app.link.radio_alive && !sim.state().tx; }, std::chrono::seconds(20)));
    start_keyer_loop(app);
    ASSERT_TRUE(frames_until([&] { return app.keyer.state == 2 && !sim.state().tx; }, std::chrono::seconds(20)));
    server.stall();
    stalled = true;
    frames_until([] { return false; }, std::chrono::seconds(6));
    stalled = false;
    server.resume();
    EXPECT_LT(longest, std::chrono::seconds(1)) << "a step waited for the sound server";
    EXPECT_FALSE(keyed_while_stalled);
    ASSERT_TRUE(frames_until([&] { return app.keyer.state == 1 || !app.keyer.running; }, std::chrono::seconds(30)));
    if (!app.keyer.running) {
        EXPECT_TRUE(app.keyer.status && app.keyer.status->starts_with("Ouverture de la carte son impossible: "))
            << app.keyer.status.value_or("no status");
    } else {
        EXPECT_TRUE(frames_until([&] { return sim.state().tx; }, std::chrono::seconds(10)));
    }
    if (app.keyer.running) stop_keyer_loop(app, desk_now());
    ASSERT_TRUE(frames_until([&] { return !sim.state().tx; }, std::chrono::seconds(10)));
    disconnect_radio(app);
    plat::audio::set_backend(nullptr);
}

} // namespace
} // namespace orvalis::test
