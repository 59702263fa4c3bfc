// The bridges' buffering on a busy machine, over the fake backend driven by
// a sound server of the test's own, a millisecond at a time on the desk's
// clock: a held-up stream thread makes a gap once, or nearly; the bridge
// then keeps more ahead at the server (a playback held) or in its queue (a
// capture held), so that the same hold passes unheard, and after a quiet
// stretch it comes back down without a gap. The test runs the minutes in no
// time.
#include "audio_fixture.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/audio/sample_queue.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>

namespace orvalis::test {
namespace {

// The server as the bridge's two streams meet it, moving the clock a
// millisecond each step. Every 10 ms the capture hands over 10 ms of
// samples, numbered from 1; while its stream thread is held, its fragments
// wait and reach it together. The playback's device takes the stream's
// samples at the rate the stream last asked for, from what the server holds
// for it; the server asks the stream for what it lacks of the buffering
// asked for once that is a request's worth. While the playback's stream
// thread is held (from its next ask on), the server's asks wait and reach
// it, one by one, when the hold ends. Run dry, the server counts an
// underflow, plays silence and starts again once it holds the buffer less a
// request and a sample, as PulseAudio does: a fill it would not ask more for
// plays.
class BusyServer {
public:
    BusyServer(FakeStream &in, FakeStream &out, uint32_t rate, plat::ManualClock &clock)
        : in_(in), out_(out), rate_(rate), clock_(clock) {}

    void hold_playback(int ms) { hold_next_ = ms; }
    void hold_capture(int ms) { capture_held_until_ = now_ + ms; }

    void run_ms(int ms) {
        for (int i = 0; i < ms; ++i)
            tick();
    }

    // Runs of silence the device played once the numbered samples had begun.
    size_t gaps() const { return gaps_; }
    // Samples the device played out of their turn: dropped ones skipped.
    size_t skips() const { return skips_; }
    // From a sample's capture to its playing, at the last capture.
    double delay_ms() const { return double(fed_ - last_heard_) * 1000.0 / rate_; }
    // The stream's rate the device last took.
    double rate_taken() const { return out_.rates().empty() ? double(rate_) : double(out_.rates().back()); }
    std::chrono::milliseconds ahead() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(out_.buffer());
    }

private:
    size_t samples(std::chrono::microseconds d) const { return size_t(d.count() * int64_t(rate_) / 1'000'000); }

    void tick() {
        ++now_;
        clock_.advance(1ms);
        if (now_ % 10 == 0) {
            frags_.emplace_back(rate_ / 100);
            for (float &v : frags_.back())
                v = float(++fed_);
        }
        for (; now_ >= capture_held_until_ && !frags_.empty(); frags_.pop_front())
            in_.feed(frags_.front());
        play(rate_taken() / 1000.0);
        const size_t target = samples(out_.buffer());
        const size_t request = samples(out_.config().timing.request);
        if (dry_ && held_.size() + request > target) dry_ = false;
        const size_t have = held_.size() + asked_;
        if (have < target && target - have >= request) {
            asks_.push_back(target - have);
            asked_ += target - have;
        }
        if (now_ < held_until_) return;
        while (!asks_.empty()) {
            const size_t n = asks_.front();
            asks_.pop_front();
            asked_ -= n;
            for (float v : out_.pull<float>(n))
                held_.push_back(v);
            held_until_ = now_ + std::exchange(hold_next_, 0);
        }
    }

    void play(double frames) {
        owed_ += frames;
        for (; owed_ >= 1; owed_ -= 1) {
            if (!dry_ && held_.empty()) {
                dry_ = true;
                out_.underflow();
            }
            float v = 0;
            if (!dry_) {
                v = held_.front();
                held_.pop_front();
            }
            hear(v);
        }
    }

    void hear(float v) {
        if (v == 0) {
            if (last_heard_ && !silent_) ++gaps_;
            silent_ = true;
            return;
        }
        silent_ = false;
        const auto n = uint64_t(v);
        if (last_heard_ && n != last_heard_ + 1) ++skips_;
        last_heard_ = n;
    }

    FakeStream &in_, &out_;
    const uint32_t rate_;
    plat::ManualClock &clock_;
    int64_t now_ = 0, held_until_ = 0, capture_held_until_ = 0;
    int hold_next_ = 0;
    std::deque<std::vector<float>> frags_;
    uint64_t fed_ = 0, last_heard_ = 0;
    std::deque<float> held_; // what the server holds of the playback
    std::deque<size_t> asks_;
    size_t asked_ = 0;
    double owed_ = 0;
    bool dry_ = true, silent_ = false; // the server starts once it holds the buffer
    size_t gaps_ = 0, skips_ = 0;
};

struct Way {
    const char *name;
    plat::Status (*start)(App &);
    void (*stop)(App &);
    std::shared_ptr<AudioBridge> AudioState::*slot;
};

class BridgeBuffering : public FakeAudioTest {
protected:
    static constexpr uint32_t kRate = 8000;
    BridgeBuffering() {
        desk_services().now = [this] { return clock.now(); };
        // The processor's waits as the kernel counts them, a share of the
        // desk's clock: none on a quiet machine.
        desk_services().cpu_wait = [this]() -> std::optional<std::chrono::microseconds> {
            ++cpu_looks;
            if (!cpu_told) return std::nullopt;
            const auto t = clock.now();
            cpu_waited += std::chrono::duration<double>(t - std::exchange(cpu_at, t)).count() * cpu_share;
            return std::chrono::microseconds(std::llround(cpu_waited * 1e6));
        };
        fake->add(Direction::Capture, "cap", "Entrée", {}, {}, {1, kRate, SampleFormat::F32});
        fake->add(Direction::Playback, "play", "Sortie", {}, {}, {1, kRate, SampleFormat::F32});
        auto &a = app.audio;
        a.audio_input_device = a.audio_mic_device = "Entrée";
        a.audio_monitor_device = a.audio_output_device = "Sortie";
    }
    FakeStream &in() { return *fake->stream(Direction::Capture, "cap"); }
    FakeStream &out() { return *fake->stream(Direction::Playback, "play"); }
    // The RX bridge started and the server driving its streams, after ten
    // quiet seconds; none when the bridge did not start.
    BusyServer *rx_after_quiet_start() {
        if (!start_rx_bridge(app)) return nullptr;
        server_.emplace(in(), out(), kRate, clock);
        server_->run_ms(10'000);
        return &*server_;
    }
    plat::ManualClock clock;
    App app;
    double cpu_share = 0; // of the time some thread waited for a processor
    bool cpu_told = true; // the system tells it
    int cpu_looks = 0;

private:
    plat::Instant cpu_at = clock.now();
    double cpu_waited = 0; // seconds
    std::optional<BusyServer> server_;
};

// What the bridge keeps ahead at the server on a quiet machine.
constexpr auto kAhead = 55ms;
constexpr int kAheadMs = int(kAhead.count());

struct Hold {
    const char *what;
    void (BusyServer::*hold)(int);
    int ms;
    bool ahead;          // what grows: the playback's buffering at the server, else the queue's cushion
    size_t first_gaps;   // what the first hold is heard as
    uint64_t underflows; // and the server's underflows it brings
};

// Each stream thread held once: a gap (a playback kept 55 ms ahead run dry
// by a hold of 65 ms, or of 95 ms, which one step more would not cover
// either; a capture held 75 ms, past the cushion of 10 ms and
// what the server keeps ahead), a near miss (the playback held 50 ms, when
// 5 ms were left at the server, or 35 ms, when 20 ms were: a machine getting
// busy, whose next hold may be longer), or a queue run short that the server's
// buffer covers (a capture held 25 ms: the takes get what the queue holds,
// no silence, and the server plays on from what it kept), after which the
// bridge keeps more where it ran short and the same hold passes unheard.
// Quiet minutes later its buffering and the delay are back to what they
// were, with no silence played, no sample dropped and no further underflow
// on the way, the rate raised meanwhile to play off what had been kept.
TEST_F(BridgeBuffering, AfterAHoldRanItDryOnceItKeepsMoreAndAfterAQuietStretchComesBackWithoutAGap) {
    const Way ways[] = {{"RX", start_rx_bridge, stop_rx_bridge, &AudioState::rx_bridge},
                        {"TX", start_tx_bridge, stop_tx_bridge, &AudioState::tx_bridge}};
    const Hold holds[] = {
        {"playback held past its buffer", &BusyServer::hold_playback, kAheadMs + 10, true, 1, 1},
        {"playback held past two steps more", &BusyServer::hold_playback, kAheadMs + 40, true, 1, 1},
        {"playback held nearly that long", &BusyServer::hold_playback, kAheadMs - 5, true, 0, 0},
        {"playback held well within its buffer, yet longer than a quiet machine does", &BusyServer::hold_playback,
         kAheadMs - 20, true, 0, 0},
        {"capture held past the cushion and the server's buffer", &BusyServer::hold_capture, kAheadMs + 20, false, 1,
         1},
        {"capture held past the cushion, within the server's buffer", &BusyServer::hold_capture, 25, false, 0, 0}};
    for (const auto &w : ways) {
        for (const auto &h : holds) {
            SCOPED_TRACE(std::string(w.name) + ", " + h.what);
            ASSERT_TRUE(w.start(app));
            BusyServer server(in(), out(), kRate, clock);
            const BridgeCounts &counts = *(app.audio.*(w.slot))->counts;
            const size_t floor_cushion = counts.cushion;
            const auto kept = [&] { return h.ahead ? size_t(server.ahead().count()) : counts.cushion.load(); };
            const uint64_t underflows = h.underflows;
            server.run_ms(10'000);
            ASSERT_EQ(server.gaps(), 0u);
            ASSERT_EQ(server.ahead(), kAhead);
            const size_t quiet_kept = kept();
            const double quiet_delay = server.delay_ms();
            EXPECT_LT(quiet_delay, 80.0);

            (server.*h.hold)(h.ms);
            server.run_ms(5'000);
            EXPECT_EQ(server.gaps(), h.first_gaps);
            EXPECT_EQ(out().stats().underruns, underflows);
            EXPECT_GT(kept(), quiet_kept) << "nothing more kept after running dry";

            server.run_ms(10'000);
            const size_t held_up = kept();
            (server.*h.hold)(h.ms);
            server.run_ms(2'000);
            EXPECT_EQ(server.gaps(), h.first_gaps) << "the same hold was heard again";
            EXPECT_EQ(kept(), held_up);

            // A step back down each quiet minute; what it kept played off
            // within half a minute of the last.
            double fastest = 0;
            int settled_for = 0;
            for (int s = 0; s < 600 && settled_for < 30; ++s) {
                server.run_ms(1'000);
                fastest = std::max(fastest, server.rate_taken());
                const bool down = server.ahead() == kAhead && counts.cushion == floor_cushion;
                settled_for = down ? settled_for + 1 : 0;
            }
            EXPECT_EQ(server.ahead(), kAhead);
            EXPECT_EQ(counts.cushion, floor_cushion);
            // Within a capture fragment: the rate moves the playback's asks
            // against the fragments, and so where a fragment finds the fill.
            EXPECT_NEAR(server.delay_ms(), quiet_delay, 10.0);
            EXPECT_GT(fastest, double(kRate)) << "what had been kept was not played off by the rate";
            EXPECT_EQ(server.gaps(), h.first_gaps);
            EXPECT_EQ(server.skips(), 0u);
            EXPECT_EQ(out().stats().underruns, underflows);
            EXPECT_EQ(counts.dropped, 0u);
            EXPECT_EQ(counts.ahead, size_t(kRate) * kAheadMs / 1000);
            w.stop(app);
        }
    }
}

// The server's thread for client streams held: both streams wait at once,
// and the server asks for the whole wait a little before the capture's
// fragments of it reach the bridge. The first hold runs the playback dry;
// what grows is what the server keeps ahead, not the queue's cushion, and
// the same hold then passes unheard.
TEST_F(BridgeBuffering, AServerThatHoldsBothStreamsGetsMoreAheadNotMoreCushion) {
    BusyServer *busy = rx_after_quiet_start();
    ASSERT_TRUE(busy);
    BusyServer &server = *busy;
    const BridgeCounts &counts = *app.audio.rx_bridge->counts;
    const size_t cushion = counts.cushion;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        server.hold_playback(kAheadMs + 15);
        server.hold_capture(kAheadMs + 20);
        server.run_ms(15'000);
        EXPECT_EQ(server.gaps(), 1u);
        EXPECT_GT(server.ahead(), kAhead);
        EXPECT_GE(counts.underruns, 1u) << "the queue never ran short: no fault to show";
        EXPECT_EQ(counts.cushion, cushion);
    }
    stop_rx_bridge(app);
}

// A machine that stays busy: after the hold that ran it dry, the playback is
// held 55 ms every 5 s, which a buffering of 80 ms covers and 55 ms would
// not. Minutes of it take no step below 80 ms, so no second gap; once the
// holds stop, the quiet minutes bring the buffering back down.
TEST_F(BridgeBuffering, AMachineStillBusyKeepsWhatItGrewToUntilItIsQuiet) {
    BusyServer *busy = rx_after_quiet_start();
    ASSERT_TRUE(busy);
    BusyServer &server = *busy;
    server.hold_playback(kAheadMs + 10);
    server.run_ms(5'000);
    ASSERT_EQ(server.gaps(), 1u);
    server.run_ms(20'000);
    const auto grown = server.ahead();
    ASSERT_GE(grown, kAhead + 25ms);

    auto lowest = grown;
    for (int s = 0; s < 240; s += 5) {
        server.hold_playback(kAheadMs);
        for (int i = 0; i < 5; ++i) {
            server.run_ms(1'000);
            lowest = std::min(lowest, server.ahead());
        }
    }
    EXPECT_GE(lowest, kAhead + 25ms) << "stepped down while the machine was still busy";
    EXPECT_EQ(server.gaps(), 1u);
    EXPECT_EQ(out().stats().underruns, 1u);

    server.run_ms(240'000);
    EXPECT_EQ(server.ahead(), kAhead);
    EXPECT_EQ(server.gaps(), 1u);
    EXPECT_EQ(server.skips(), 0u);
    stop_rx_bridge(app);
}

// A quiet machine's asks now and then come 20 ms apart instead of 10 (a
// thread woken a little late, a desktop's own load): the bridge keeps what a
// quiet machine has ahead, with no gap.
TEST_F(BridgeBuffering, AsksAFewMillisecondsLateKeepAQuietMachinesBuffering) {
    BusyServer *busy = rx_after_quiet_start();
    ASSERT_TRUE(busy);
    BusyServer &server = *busy;
    for (int s = 0; s < 120; s += 2) {
        server.hold_playback(20);
        server.run_ms(2'000);
    }
    EXPECT_EQ(server.ahead(), kAhead);
    EXPECT_TRUE(out().buffers().empty()) << "a quiet machine was taken for a busy one";
    EXPECT_EQ(server.gaps(), 0u);
    stop_rx_bridge(app);
}

// A stream's start waits on the server's replies, the capture's and the
// playback's, while the server holds the first buffer it asked for: asks
// that come far apart then are no busy machine, and the bridge keeps what a
// quiet machine has ahead.
TEST_F(BridgeBuffering, AStartWhoseFirstAsksComeFarApartIsNoBusyMachine) {
    ASSERT_TRUE(start_rx_bridge(app));
    out().pull<float>(kRate * kAheadMs / 1000); // asked for as the stream was built
    clock.advance(kAhead + 10ms);
    BusyServer server(in(), out(), kRate, clock);
    server.run_ms(10'000);
    EXPECT_EQ(server.gaps(), 0u);
    EXPECT_TRUE(out().buffers().empty()) << "the start was taken for a busy machine";
    EXPECT_EQ(app.audio.rx_bridge->counts->ahead, size_t(kRate) * kAheadMs / 1000);
}

// A machine getting busy, its threads waiting for a processor half the
// time: before any hold the bridge builds up what a busy machine needs ahead
// (by the rate, with no silence), so that the hold that would have run a
// quiet machine's buffering dry passes unheard. It takes no step down while
// the machine stays busy, and comes back to a quiet machine's buffering once
// the machine is quiet, still without a gap.
TEST_F(BridgeBuffering, AMachineGettingBusyKeepsMoreAheadBeforeItsFirstHold) {
    BusyServer *busy = rx_after_quiet_start();
    ASSERT_TRUE(busy);
    BusyServer &server = *busy;
    const BridgeCounts &counts = *app.audio.rx_bridge->counts;
    cpu_share = 0.5;
    double slowest = kRate;
    for (int s = 0; s < 30; ++s) {
        server.run_ms(1'000);
        slowest = std::min(slowest, server.rate_taken());
    }
    ASSERT_GE(server.ahead(), 100ms);
    EXPECT_LT(slowest, double(kRate)) << "built up otherwise than by the rate";
    const size_t built = out().buffers().size();
    server.hold_playback(kAheadMs + 20);
    server.run_ms(150'000);
    const auto &asked = out().buffers();
    EXPECT_TRUE(std::all_of(asked.begin() + built, asked.end(), [](auto b) { return b >= 100ms; }))
        << "stepped down while the machine was still busy";
    EXPECT_EQ(server.gaps(), 0u);
    EXPECT_EQ(out().stats().underruns, 0u);

    cpu_share = 0.1;
    server.run_ms(240'000);
    EXPECT_EQ(server.ahead(), kAhead);
    EXPECT_EQ(server.gaps(), 0u);
    EXPECT_EQ(server.skips(), 0u);
    EXPECT_EQ(counts.dropped, 0u);
    EXPECT_EQ(counts.silence, 0u);
    stop_rx_bridge(app);
}

// No busy machine: threads that wait for a processor less than a quarter of
// the time, or a system that does not tell (asked once, not at every ask).
TEST_F(BridgeBuffering, AMachineThatIsNotBusyOrDoesNotTellKeepsAQuietMachinesBuffering) {
    struct Case {
        const char *what;
        double share;
        bool told;
    } const cases[] = {{"waits a fifth of the time", 0.2, true}, {"does not tell", 0.9, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cpu_share = c.share;
        cpu_told = c.told;
        cpu_looks = 0;
        BusyServer *busy = rx_after_quiet_start();
        ASSERT_TRUE(busy);
        busy->run_ms(60'000);
        EXPECT_TRUE(out().buffers().empty()) << "a quiet machine was taken for a busy one";
        EXPECT_EQ(busy->gaps(), 0u);
        if (c.told) {
            EXPECT_GT(cpu_looks, 100) << "the machine was hardly looked at";
        } else {
            EXPECT_EQ(cpu_looks, 1);
        }
        stop_rx_bridge(app);
    }
}

} // namespace
} // namespace orvalis::test
