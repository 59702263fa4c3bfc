#pragma once
// A desk App for the keyer over the fake sound backend: a command channel
// standing for the link, an instant the test moves, and sound files made in
// the test's working directory.
#include "../core/test_support.hpp"
#include "audio_fixture.hpp"
#include "gui/app/app.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "tone_files.hpp"

#include <optional>
#include <vector>

namespace orvalis::test {

using K = RadioCommandKind;

class KeyerTest : public FakeAudioTest {
protected:
    KeyerTest() {
        fake->add(Direction::Playback, "spk", "Haut-parleurs", {}, {}, {2, 44100, SampleFormat::I16});
        fake->add(Direction::Playback, "codec", "USB Audio CODEC", {}, {}, {1, 22050, SampleFormat::F32});
        fake->default_playback_id = "spk";
        app.lists.language = language_config_default();
        EXPECT_TRUE(
            load_language_config(app.lists.language, PROJECT_SOURCE_DIR_PATH "/orvalis/resources/languages.json"));
        app.radio.last_edit = t0 - std::chrono::seconds(10);
    }

    void link_up() {
        auto [tx, rx] = plat::unbounded_channel<RadioCommand>();
        app.link.command_tx = tx;
        commands_ = std::move(rx);
        app.link.link_open = app.link.radio_alive = true;
    }
    // The kinds and values sent since the last call, as "Ptt1", "Data0"...
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        if (!commands_) return out;
        while (auto c = commands_->try_recv())
            out.push_back((c->kind == K::SetPtt        ? "Ptt"
                           : c->kind == K::SetDataMode ? "Data"
                                                       : "Other") +
                          std::to_string(c->a));
        return out;
    }
    KeyerMemory &memory() { return app.keyer.memories[app.keyer.selected]; }
    // Linked, a 1 s sample "cq.wav" in the selected memory, sent for
    // `duration` seconds with `interval` seconds of listening after it.
    void linked_with_a_1s_sample(float duration, float interval) {
        link_up();
        ASSERT_TRUE(write_tone_file("cq.wav", 1.0, 440));
        memory().mp3path = "cq.wav";
        memory().duration = duration;
        memory().interval = interval;
    }
    // Linked, a 1 s sample in a 30 s DATA transmission, keyed at t0.
    void transmitting_for_30s() {
        ASSERT_NO_FATAL_FAILURE(linked_with_a_1s_sample(30.0f, 10.0f));
        start();
        ASSERT_TRUE(step(std::chrono::seconds(0)));
        EXPECT_EQ(sent(), (std::vector<std::string>{"Data1", "Ptt1"}));
    }
    // The start button.
    void start() { start_keyer_loop(app); }
    bool step(std::chrono::nanoseconds since_start) { return keyer_step(app, t0 + since_start); }
    plat::audio::testing::FakeStream *playing_on(const char *id) { return fake->stream(Direction::Playback, id); }

    TempCwd cwd;
    App app;
    plat::Instant t0 = plat::Instant{} + std::chrono::hours(2);

private:
    std::optional<plat::Receiver<RadioCommand>> commands_;
};

} // namespace orvalis::test
