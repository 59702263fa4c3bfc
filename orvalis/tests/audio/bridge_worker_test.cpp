// A sound server that does not answer (stopped, say): the bridges' starts and
// releases wait on the desk's audio worker, and the frame never does.
#include "../core/test_support.hpp"
#include "audio_fixture.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/audio_worker.hpp"
#include "gui/app/link_control.hpp"
#include "gui/view_layout/desk_shell.hpp"
#include "platform/gui/harness.hpp"

#include <algorithm>
#include <future>

namespace orvalis::test {
namespace {

using Strings = std::vector<std::string>;

// A stream whose pause waits at the gate, as a cork does on a stopped server.
class GatedStream final : public plat::audio::Stream {
public:
    GatedStream(std::unique_ptr<plat::audio::Stream> inner, Gate &gate) : inner_(std::move(inner)), gate_(gate) {}
    plat::Status play() override { return inner_->play(); }
    plat::Status pause() override {
        gate_.wait();
        return inner_->pause();
    }
    plat::audio::StreamStats stats() const override { return inner_->stats(); }
    plat::Status set_rate(uint32_t hz) override { return inner_->set_rate(hz); }
    plat::Status set_buffer(std::chrono::microseconds ahead) override { return inner_->set_buffer(ahead); }
    std::optional<std::chrono::microseconds> latency() const override { return inner_->latency(); }

private:
    std::unique_ptr<plat::audio::Stream> inner_;
    Gate &gate_;
};

// The fake backend behind the gate: building a capture stream waits at it,
// as connecting to a stopped server does.
class GatedBackend final : public plat::audio::Backend {
public:
    GatedBackend(std::shared_ptr<FakeBackend> inner, Gate &gate) : inner_(std::move(inner)), gate_(gate) {}
    plat::Result<std::vector<plat::audio::Device>> list_devices() override { return inner_->list_devices(); }
    std::optional<plat::audio::Device> default_device(Direction d) override { return inner_->default_device(d); }
    plat::Result<StreamConfig> default_stream_config(const plat::audio::Device &d, Direction dir) override {
        return inner_->default_stream_config(d, dir);
    }
    plat::Result<std::unique_ptr<plat::audio::Stream>> build_input_stream(const plat::audio::Device &d,
                                                                          const StreamConfig &cfg,
                                                                          plat::audio::InputCallback data,
                                                                          plat::audio::ErrorCallback error) override {
        gate_.wait();
        return gated(inner_->build_input_stream(d, cfg, std::move(data), std::move(error)));
    }
    plat::Result<std::unique_ptr<plat::audio::Stream>> build_output_stream(const plat::audio::Device &d,
                                                                           const StreamConfig &cfg,
                                                                           plat::audio::OutputCallback data,
                                                                           plat::audio::ErrorCallback error) override {
        return gated(inner_->build_output_stream(d, cfg, std::move(data), std::move(error)));
    }

private:
    plat::Result<std::unique_ptr<plat::audio::Stream>> gated(plat::Result<std::unique_ptr<plat::audio::Stream>> s) {
        if (!s) return s.error();
        return std::unique_ptr<plat::audio::Stream>(std::make_unique<GatedStream>(std::move(*s), gate_));
    }
    std::shared_ptr<FakeBackend> inner_;
    Gate &gate_;
};

// The fake devices behind the gate; the jobs run where the desk services say.
class GatedServer : public FakeAudioTest {
protected:
    GatedServer() {
        fake->add(Direction::Capture, "cap", "Entrée");
        fake->add(Direction::Playback, "play", "Sortie");
        plat::audio::set_backend(std::make_shared<GatedBackend>(fake, gate));
    }
    // The RX bridge's devices chosen and its switch on.
    static void monitor_on(App &app) {
        app.audio.audio_input_device = "Entrée";
        app.audio.audio_monitor_device = "Sortie";
        app.audio.rx_audio_monitor = true;
    }
    // Runs one frame on another thread so that a frame that waited could not
    // hold the test; true when it returned.
    template <class Frame> bool returns(Frame &&frame) {
        auto f = std::async(std::launch::async, std::forward<Frame>(frame));
        if (f.wait_for(10s) != std::future_status::ready) {
            gate.open(); // the frame waited for the server: let it end, and fail
            return false;
        }
        f.get();
        return true;
    }
    bool has_out(const char *line) {
        const auto out = console.out();
        return std::find(out.begin(), out.end(), line) != out.end();
    }

    Gate gate;
};

class FrozenServer : public GatedServer {
protected:
    FrozenServer() {
        desk_services().run_audio_job = [this](std::function<void()> job) { worker->post(std::move(job)); };
        monitor_on(app);
        app.link.link_open = app.link.radio_alive = true;
    }
    ~FrozenServer() override {
        gate.open();
        worker.reset(); // its last jobs run while the backend is still there
    }

    // One frame's bridge rule; true when it returned.
    bool frame_returns(std::optional<plat::Duration> *look = nullptr) {
        std::optional<plat::Duration> l;
        if (!returns([&] { l = update_audio_bridges(app); })) return false;
        if (look) *look = l;
        return true;
    }

    App app;
    std::unique_ptr<AudioWorker> worker = std::make_unique<AudioWorker>();
};

TEST_F(FrozenServer, StartsAndStopsWaitOnTheWorkerAndNeverInTheFrame) {
    std::optional<plat::Duration> look;
    ASSERT_TRUE(frame_returns(&look)) << "the start held the frame";
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; })) << "the start never reached the server";
    EXPECT_EQ(look, std::optional<plat::Duration>(100ms)) << "frames come to take the start when it ends";
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(frame_returns());
    EXPECT_FALSE(app.audio.rx_bridge);
    EXPECT_EQ(gate.waiting(), 1) << "one start at a time";

    gate.open();
    ASSERT_TRUE(eventually([&] { return frame_returns() && app.audio.rx_bridge; }));
    EXPECT_TRUE(has_out("Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)"));

    // The release waits at the server too; the frame goes on at once.
    gate.shut();
    app.radio.ptt = true;
    ASSERT_TRUE(frame_returns()) << "the stop held the frame";
    EXPECT_FALSE(app.audio.rx_bridge);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    EXPECT_FALSE(has_out("Pont audio d'écoute RX désactivé"));
    gate.open();
    EXPECT_TRUE(eventually([&] { return has_out("Pont audio d'écoute RX désactivé"); }));
}

TEST_F(FrozenServer, ABridgeStoppedWhileItStartsIsReleasedOnceStarted) {
    ASSERT_TRUE(frame_returns());
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; }));
    app.link.link_open = false; // as a disconnect leaves the desk
    ASSERT_TRUE(frame_returns());
    gate.open();
    ASSERT_TRUE(eventually([&] {
        (void)frame_returns();
        return has_out("Pont audio d'écoute RX désactivé");
    }));
    EXPECT_FALSE(app.audio.rx_bridge);
    EXPECT_EQ(console.out(), (Strings{"Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)",
                                      "Pont audio d'écoute RX désactivé"}));
}

// The desk as it runs: the frames of its own shell, with the worker that the
// shell installs and none of the test's.
class DeskOverAFrozenServer : public GatedServer {
protected:
    DeskOverAFrozenServer() {
        desk_services().start_serial_link = [this](LinkConfig c) {
            links.push_back(std::move(c)); // the radio's end, kept open
            return plat::Status::success();
        };
        monitor_on(desk.app);
    }
    ~DeskOverAFrozenServer() override { gate.open(); } // before the shell's worker runs its last jobs

    bool desk_frame_returns() {
        return returns([&] { h.frame([&](plat::gui::Frame &root) { desk.update(root); }); });
    }

    TempCwd cwd;
    std::vector<LinkConfig> links;
    plat::gui::Harness h;
    DeskShell desk{App{}, desk_now()};
};

TEST_F(DeskOverAFrozenServer, TheDesksFramesLeaveTheBridgesStartsAndStopsToItsWorker) {
    ASSERT_TRUE(connect_radio(desk.app, {}));
    desk.app.link.radio_alive = true;
    ASSERT_TRUE(desk_frame_returns()) << "the desk's frame waited for the start";
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; })) << "the start never reached the server";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(desk_frame_returns());
    EXPECT_FALSE(desk.app.audio.rx_bridge);

    gate.open();
    ASSERT_TRUE(eventually([&] { return desk_frame_returns() && desk.app.audio.rx_bridge; }));
    EXPECT_TRUE(has_out("Pont audio d'écoute RX activé (Transceiver -> Haut-parleurs PC)"));

    // The operator turns the monitor off: the release waits at the server, the frame does not.
    gate.shut();
    desk.app.audio.rx_audio_monitor = false;
    ASSERT_TRUE(desk_frame_returns()) << "the desk's frame waited for the release";
    EXPECT_FALSE(desk.app.audio.rx_bridge);
    ASSERT_TRUE(eventually([&] { return gate.waiting() == 1; })) << "the release never reached the server";
    EXPECT_FALSE(has_out("Pont audio d'écoute RX désactivé"));
    gate.open();
    EXPECT_TRUE(eventually([&] { return has_out("Pont audio d'écoute RX désactivé"); }));
}

} // namespace
} // namespace orvalis::test
