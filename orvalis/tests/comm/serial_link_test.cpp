#include "comm/radio_picture.hpp"
#include "comm/serial_link.hpp"
#include "fakes.hpp"
#include "pty_pair.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using K = RadioCommandKind;
using test::reply;
using test::Wire;
using test::Written;

// A link over a fake port, turned on a manual clock.
struct SerialRig : test::LinkRigBase {
    std::unique_ptr<SerialLink> link;
    bool radio_answers = false; // answer every frame with FB
    bool thread_waits = false;  // advance by the thread's wait between turns, not the turn's sleep
    plat::Duration longest_wait{};
    plat::Receiver<RadioEvent> proxy; // a proxy responder's events

    SerialRig() {
        wire.on_write = [this](const Bytes &b) {
            if (radio_answers && b.size() >= 6 && b[0] == 0xFE && b[2] == 0x94) wire.to_read.push_back(reply({0xFB}));
        };
        auto [ptx, prx] = plat::unbounded_channel<RadioEvent>();
        proxy = std::move(prx);
        EventBroadcast out = broadcast();
        out.add_proxy(ptx);
        link = std::make_unique<SerialLink>("/dev/fake", 115200, 0x94, std::move(command_rx), std::move(out),
                                            SerialLinkDeps{test::fake_opener(wire), &clock, pause()});
    }

    LinkTurn turn() {
        LinkTurn t = link->turn();
        const plat::Duration d = thread_waits ? link->quiet_time() : t.sleep;
        longest_wait = std::max(longest_wait, d);
        clock.advance(d);
        return t;
    }
    bool run_for(plat::Duration d) {
        return run_turns_for(d, [this] { return turn(); });
    }
    void send(const RadioCommand &c) { commands.send(c); }
    // Makes the link active with one reply.
    void activate() {
        wire.to_read.push_back(reply({0xFB}));
        turn();
        ASSERT_TRUE(link->core().live.active);
    }
    // Active, every frame answered, past the slow window of the scope command.
    void poll_actively(bool scope) {
        activate();
        radio_answers = true;
        if (scope) {
            send(RadioCommand::flag(RadioCommandKind::SetScopeEnabled, true));
            ASSERT_TRUE(run_for(700ms));
        }
    }
    // Writes after `since`, as bodies between E0 and FD.
    std::vector<Written> writes_since(plat::Instant since) const {
        std::vector<Written> out;
        for (auto &w : wire.written)
            if (w.at >= since) out.push_back(w);
        return out;
    }
};
Bytes body(const Written &w) {
    return Bytes(w.bytes.begin() + 4, w.bytes.end() - 1);
}

size_t count_body(const std::vector<Written> &ws, const Bytes &b) {
    return static_cast<size_t>(std::count_if(ws.begin(), ws.end(), [&](const Written &w) { return body(w) == b; }));
}

TEST(SerialLink, OpensOnFirstTurnAndPollsFrequencyWhileSilent) {
    SerialRig rig;
    rig.turn();
    EXPECT_TRUE(rig.link->port_open());
    EXPECT_TRUE(rig.wire.written.empty()) << "03 waits two seconds after start";
    ASSERT_TRUE(rig.run_for(6100ms));
    auto frames = rig.wire.bodies();
    ASSERT_EQ(frames.size(), 3u);
    for (auto &f : frames)
        EXPECT_EQ(f, (Bytes{0x03}));
}

TEST(SerialLink, ActivePollScheduleAtNormalIntervals) {
    SerialRig rig;
    rig.poll_actively(false);
    const auto t0 = rig.clock.now();
    ASSERT_TRUE(rig.run_for(1000ms));
    auto ws = rig.writes_since(t0);
    const size_t meters = count_body(ws, {0x15, 0x01}) + count_body(ws, {0x15, 0x02});
    EXPECT_NEAR(static_cast<double>(meters), 25, 2);
    EXPECT_NEAR(static_cast<double>(count_body(ws, {0x1C, 0x00})), 6, 1);
    // Cycle entries 0.. in order, one per 250 ms.
    std::vector<Bytes> cycle;
    for (auto &w : ws) {
        Bytes b = body(w);
        if (b != Bytes{0x15, 0x01} && b != Bytes{0x15, 0x02} && b != Bytes{0x1C, 0x00}) cycle.push_back(b);
    }
    ASSERT_GE(cycle.size(), 3u);
    EXPECT_LE(cycle.size(), 5u);
    EXPECT_EQ(cycle[0], (Bytes{0x03}));
    EXPECT_EQ(cycle[1], (Bytes{0x04}));
    EXPECT_EQ(cycle[2], (Bytes{0x0F})) << "nothing asks for the VFO: 07 alone would select VFO mode";
    // RX meters alternate 15 01, 15 02.
    std::vector<Bytes> m;
    for (auto &w : ws)
        if (body(w)[0] == 0x15) m.push_back(body(w));
    for (size_t i = 1; i < m.size(); ++i)
        EXPECT_NE(m[i], m[i - 1]);
}

TEST(SerialLink, PollsSlowDownAfterACommandAndWithTheScope) {
    struct Case {
        const char *name;
        bool scope;
        bool command;
        double meters_per_2s;
    } cases[] = {{"scope on", true, false, 25}, {"after commands", false, true, 2.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        rig.poll_actively(c.scope);
        const auto t0 = rig.clock.now();
        if (c.command) {
            // A command every 300 ms keeps the slow intervals.
            for (int i = 0; i < 7; ++i) {
                rig.send(RadioCommand::make(K::SetAfGain, static_cast<uint8_t>(i)));
                ASSERT_TRUE(rig.run_for(300ms));
            }
        } else {
            ASSERT_TRUE(rig.run_for(2000ms));
        }
        auto ws = rig.writes_since(t0);
        const size_t meters = count_body(ws, {0x15, 0x01}) + count_body(ws, {0x15, 0x02});
        EXPECT_NEAR(static_cast<double>(meters), c.meters_per_2s, 2);
    }
}

TEST(SerialLink, SpanEntryWaitsThreeCycleIntervals) {
    struct Case {
        const char *name;
        bool scope;
        bool recent_command;
        plat::Duration gap;
    } cases[] = {{"scope off", false, false, 750ms},
                 {"scope on", true, false, 1500ms},
                 {"after a command", false, true, 4500ms}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        rig.poll_actively(c.scope);
        // Run until the entry before the span (14 06) has just been written.
        while (rig.link->core().polls.cycle_index() != kPollCycleLength - 1)
            ASSERT_TRUE(rig.run_for(1ms));
        const auto t20 = rig.wire.written.back().at;
        if (c.recent_command) {
            // Commands every 500 ms hold the slow intervals.
            for (int i = 0; i < 10 && rig.link->core().polls.cycle_index() == kPollCycleLength - 1; ++i) {
                rig.send(RadioCommand::make(K::SetAfGain, static_cast<uint8_t>(i)));
                ASSERT_TRUE(rig.run_for(500ms));
            }
        } else {
            while (rig.link->core().polls.cycle_index() == kPollCycleLength - 1)
                ASSERT_TRUE(rig.run_for(1ms));
        }
        plat::Instant at{};
        for (auto &w : rig.wire.written)
            if (body(w) == Bytes{0x27, 0x15}) at = w.at;
        const auto gap = at - t20;
        EXPECT_GE(gap, c.gap);
        EXPECT_LT(gap, c.gap + 10ms);
    }
}

TEST(SerialLink, TransmitPausesTheCycleAndCyclesTxMeters) {
    SerialRig rig;
    rig.activate();
    rig.radio_answers = true;
    rig.send(RadioCommand::make(K::SetPtt, 1));
    ASSERT_TRUE(rig.run_for(700ms));
    const auto t0 = rig.clock.now();
    ASSERT_TRUE(rig.run_for(1000ms));
    std::vector<Bytes> meters;
    for (auto &w : rig.writes_since(t0)) {
        Bytes b = body(w);
        ASSERT_TRUE(b[0] == 0x15 || b == (Bytes{0x1C, 0x00})) << "no poll-cycle frame while transmitting";
        if (b[0] == 0x15) meters.push_back(b);
    }
    ASSERT_GE(meters.size(), 8u);
    for (size_t i = 0; i + 1 < meters.size(); ++i) {
        const uint8_t next = meters[i][1] == 0x14 ? 0x11 : static_cast<uint8_t>(meters[i][1] + 1);
        EXPECT_EQ(meters[i + 1][1], next);
    }
}

TEST(SerialLink, WatchdogReportsOnceThenPollsEveryTwoSeconds) {
    SerialRig rig;
    rig.activate();
    ASSERT_TRUE(rig.run_for(2400ms));
    EXPECT_TRUE(test::drain(rig.events).empty());
    ASSERT_TRUE(rig.run_for(200ms));
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], RadioEvent::make_status("Radio hors tension (veille série active)"));
    EXPECT_FALSE(rig.link->core().live.active);
    const auto fired = rig.clock.now();
    ASSERT_TRUE(rig.run_for(5000ms));
    EXPECT_TRUE(test::drain(rig.events).empty()) << "exactly one status";
    auto after = rig.writes_since(fired);
    EXPECT_EQ(after.size(), 2u);
    for (auto &w : after)
        EXPECT_EQ(body(w), (Bytes{0x03}));
}

// A link thread held up past the watchdog (a loaded machine) while the
// radio's answers waited in the port: the radio spoke, and is not called off.
TEST(SerialLink, AHeldUpLinkReadsWhatWaitedBeforeCallingTheRadioSilent) {
    SerialRig rig;
    rig.activate();
    (void)test::drain(rig.events);
    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    rig.clock.advance(kWatchdog + 500ms);
    rig.turn();
    const auto ev = test::drain(rig.events);
    EXPECT_EQ(ev, (std::vector<RadioEvent>{RadioEvent::make_frequency(14'074'000)}));
    EXPECT_TRUE(rig.link->core().live.active);
    ASSERT_TRUE(rig.run_for(kWatchdog - 100ms));
    EXPECT_TRUE(test::drain(rig.events).empty()) << "the watchdog starts again from the answer";
}

TEST(SerialLink, CoalescedCommandsArePacedTwentyMillisecondsApart) {
    SerialRig rig;
    rig.turn();
    rig.send(RadioCommand::make(K::SetAfGain, 10));
    rig.send(RadioCommand::set_mode(Mode::Usb, 1));
    rig.send(RadioCommand::make(K::SetAfGain, 20));
    rig.send(RadioCommand::make(K::SetAfGain, 30));
    rig.send(RadioCommand::make(K::SetPtt, 1));
    rig.send(RadioCommand::make(K::SetPtt, 0));
    ASSERT_TRUE(rig.run_for(200ms));
    ASSERT_EQ(rig.wire.written.size(), 4u);
    EXPECT_EQ(body(rig.wire.written[0]), (Bytes{0x06, 0x01, 0x01}));
    EXPECT_EQ(body(rig.wire.written[1]), (Bytes{0x14, 0x01, 0x00, 0x30}));
    EXPECT_EQ(body(rig.wire.written[2]), (Bytes{0x1C, 0x00, 0x01}));
    EXPECT_EQ(body(rig.wire.written[3]), (Bytes{0x1C, 0x00, 0x00}));
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GE(rig.wire.written[i].at - rig.wire.written[i - 1].at, 20ms);
        EXPECT_LT(rig.wire.written[i].at - rig.wire.written[i - 1].at, 23ms);
    }
}

// What a picture's guard turned away is read again once every guard is
// over, by the link itself and behind the commands; a request of the desk
// to read an item again goes with the polls and never holds up a command.
TEST(SerialLink, ReadsAgainWhatAGuardTurnedAwayAndNeverAheadOfACommand) {
    const Bytes read_frequency{0x03};
    // FE FE 00 94 00 <7.180 MHz> FD: the radio's own dial, to every controller.
    const Bytes dial{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x18, 0x07, 0x00, 0xFD};
    constexpr uint8_t kPeer = 5; // a proxy's
    const struct {
        const char *name;
        RadioCommand command;
        uint8_t origin;
        bool report; // the radio's dial within the guard
        bool read_again;
    } cases[] = {
        {"a set, then a report of its item within its guard", RadioCommand::set_frequency(7'100'000), kPeer, true,
         true},
        {"a set, and no report", RadioCommand::set_frequency(7'100'000), kPeer, false, false},
        // The desk's edits hold back every report for the guard's time.
        {"a desk command to another item, then a report", RadioCommand::make(K::SetAfGain, 40), kDeskOrigin, true,
         true},
        {"a peer's command to another item, then a report", RadioCommand::make(K::SetAfGain, 40), kPeer, true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        rig.poll_actively(false);
        ASSERT_TRUE(rig.run_for(2s));
        RadioCommand cmd = c.command;
        cmd.origin = c.origin;
        rig.send(cmd);
        ASSERT_TRUE(rig.run_for(1ms));
        const auto written = rig.wire.written.back().at;
        ASSERT_EQ(body(rig.wire.written.back())[0], cmd.kind == K::SetAfGain ? 0x14 : 0x05);
        ASSERT_TRUE(rig.run_for(150ms));
        if (c.report) rig.wire.to_read.push_back(dial);
        ASSERT_TRUE(rig.run_for(900ms));
        // The guard's 500 ms, then 150 ms for the pictures, which start
        // theirs a little after the write.
        const auto due = written + 650ms;
        size_t reads = 0;
        for (const auto &w : rig.writes_since(written + 1ms))
            if (body(w) == read_frequency && w.at < written + 1050ms) {
                ++reads;
                EXPECT_GE(w.at, due);
                EXPECT_LT(w.at, due + 20ms);
            }
        EXPECT_EQ(reads, c.read_again ? 1u : 0u);
    }
    {
        SCOPED_TRACE("a read asked for, then a command");
        SerialRig rig;
        rig.poll_actively(false);
        ASSERT_TRUE(rig.run_for(2s));
        rig.send(RadioCommand::read_item(static_cast<uint8_t>(RadioEventTag::Frequency)));
        rig.turn();
        ASSERT_FALSE(rig.wire.written.empty());
        EXPECT_EQ(body(rig.wire.written.back()), read_frequency);
        const auto asked = rig.clock.now();
        rig.send(RadioCommand::make(K::SetAfGain, 40));
        rig.turn();
        EXPECT_EQ(body(rig.wire.written.back()), (Bytes{0x14, 0x01, 0x00, 0x40}));
        EXPECT_LT(rig.wire.written.back().at - asked, kCommandSpacing) << "the read holds up no command";
    }
    {
        SCOPED_TRACE("a read asked for behind a command");
        SerialRig rig;
        rig.poll_actively(false);
        ASSERT_TRUE(rig.run_for(2s));
        rig.send(RadioCommand::make(K::SetAfGain, 10));
        rig.send(RadioCommand::make(K::SetRfGain, 20));
        rig.send(RadioCommand::read_item(static_cast<uint8_t>(RadioEventTag::RfGain)));
        const auto t0 = rig.clock.now();
        ASSERT_TRUE(rig.run_for(100ms));
        std::vector<Bytes> order;
        for (const auto &w : rig.writes_since(t0))
            if (body(w)[0] == 0x14) order.push_back(body(w));
        EXPECT_EQ(order, (std::vector<Bytes>{{0x14, 0x01, 0x00, 0x10}, {0x14, 0x02, 0x00, 0x20}, {0x14, 0x02}}));
    }
}

// The thread waits for commands until the link's next deadline: polls,
// pacing and the watchdog keep their times, and radio bytes never wait more
// than 10 ms while a port is open.
TEST(SerialLink, ThreadWaitsUntilTheNextDeadline) {
    SerialRig rig;
    rig.thread_waits = true;
    rig.poll_actively(false);
    rig.longest_wait = {};
    const auto t0 = rig.clock.now();
    ASSERT_TRUE(rig.run_for(1000ms));
    EXPECT_LE(rig.longest_wait, 10ms);
    EXPECT_GE(rig.longest_wait, 5ms) << "the thread should not wake every millisecond";
    std::vector<plat::Instant> meters;
    for (auto &w : rig.writes_since(t0))
        if (body(w)[0] == 0x15) meters.push_back(w.at);
    ASSERT_GE(meters.size(), 20u);
    for (size_t i = 1; i < meters.size(); ++i)
        EXPECT_EQ(meters[i] - meters[i - 1], 40ms);

    // Queued commands go out exactly at their pacing.
    rig.send(RadioCommand::make(K::SetAfGain, 10));
    rig.send(RadioCommand::set_mode(Mode::Usb, 1));
    rig.send(RadioCommand::make(K::SetPtt, 1));
    const auto t1 = rig.clock.now();
    ASSERT_TRUE(rig.run_for(100ms));
    std::vector<plat::Instant> commands;
    for (auto &w : rig.writes_since(t1))
        if (body(w)[0] != 0x15 && body(w) != Bytes{0x1C, 0x00} && body(w).size() > 1 && w.bytes[4] != 0x03)
            commands.push_back(w.at);
    ASSERT_EQ(commands.size(), 3u);
    for (size_t i = 1; i < commands.size(); ++i)
        EXPECT_EQ(commands[i] - commands[i - 1], 20ms);

    // A silent radio: the watchdog fires on time.
    rig.radio_answers = false;
    const plat::Instant last_answer = rig.wire.written.back().at;
    while (rig.link->core().live.active && rig.clock.now() - last_answer < 5s)
        rig.turn();
    EXPECT_FALSE(rig.link->core().live.active);
    EXPECT_GE(rig.clock.now() - last_answer, 2500ms);
    EXPECT_LE(rig.clock.now() - last_answer, 2511ms);
}

TEST(SerialLink, ThreadWaitsLongerWithoutPort) {
    SerialRig rig;
    rig.wire.refuse_open = true;
    rig.turn();
    ASSERT_FALSE(rig.link->port_open());
    EXPECT_EQ(rig.link->quiet_time(), 100ms);
    rig.wire.refuse_open = false;
    rig.thread_waits = true;
    ASSERT_TRUE(rig.run_for(2100ms));
    EXPECT_TRUE(rig.link->port_open()) << "the reopen is still tried every 2 s";
}

// A link over a pseudo-terminal whose other end plays the radio, turned on
// a manual clock; its waits are real ones.
struct PtyLinkRig {
    test::Pty radio;
    test::LinkRigBase rig;
    SerialLink link{radio.path(),
                    115200,
                    0x94,
                    std::move(rig.command_rx),
                    rig.broadcast(),
                    SerialLinkDeps{open_serial_civ_port, &rig.clock, rig.pause()}};
};

// Over a terminal the thread sleeps until the radio or the desk has something
// for it, instead of looking at the port every 10 ms; bytes that come in a
// stream are read in batches 10 ms apart.
TEST(SerialLink, OverATerminalTheWaitEndsOnRadioBytesOrACommand) {
    PtyLinkRig r;
    auto &[radio, rig, link] = r;
    ASSERT_TRUE(radio.ok());
    link.turn();
    ASSERT_TRUE(link.port_open());
    EXPECT_EQ(link.quiet_time(), 100ms) << "silent radio: nothing before the next 03 but the stop flag's look";

    using Wall = std::chrono::steady_clock;
    const auto wait = [&] {
        const auto t0 = Wall::now();
        link.idle(2min);
        return Wall::now() - t0;
    };
    const auto frequency_read = [&](uint8_t mhz) {
        link.turn();
        auto ev = test::drain(rig.events);
        return ev.size() == 1 && ev[0].frequency == uint64_t(mhz) * 1'000'000u;
    };
    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x07, 0x00}));
    EXPECT_LT(wait(), 1min) << "radio bytes end the wait";
    EXPECT_TRUE(frequency_read(7));

    rig.clock.advance(5ms);
    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x14, 0x00}));
    EXPECT_LT(wait(), 1min) << "one reply after another is no stream yet";
    EXPECT_TRUE(frequency_read(14));

    rig.clock.advance(5ms);
    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x21, 0x00}));
    EXPECT_GE(wait(), 5ms) << "bytes of a stream wait for the end of the batch";
    EXPECT_TRUE(frequency_read(21));

    // Each read at the end of a batch that brings bytes again keeps the stream.
    for (const auto &[bcd, mhz] : {std::pair<uint8_t, uint8_t>{0x28, 28}, {0x50, 50}}) {
        radio.write(reply({0x03, 0x00, 0x00, 0x00, bcd, 0x00}));
        EXPECT_GE(wait(), 5ms) << "the stream goes on through its batches";
        rig.clock.advance(10ms); // the batch has run
        EXPECT_TRUE(frequency_read(mhz));
    }

    rig.clock.advance(10ms);
    rig.commands.send(RadioCommand::make(K::SetAfGain, 128));
    EXPECT_LT(wait(), 1min) << "a command ends the wait";
    link.turn();
    EXPECT_EQ(radio.read_for(10'000, 9), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0x01, 0x28, 0xFD}));
}

// An answer soon after other bytes is no stream when a frame went out between
// them: the wait after it still ends on the radio's next bytes.
TEST(SerialLink, AnswersToFramesWrittenSinceTheLastBytesAreNoStream) {
    for (const bool written_between : {false, true}) {
        SCOPED_TRACE(written_between ? "a frame written between" : "nothing written between");
        PtyLinkRig r;
        auto &[radio, rig, link] = r;
        ASSERT_TRUE(radio.ok());
        link.turn();
        ASSERT_TRUE(link.port_open());
        radio.write(reply({0xFB}));
        link.idle(2min);
        link.turn();
        ASSERT_TRUE(link.core().live.active);
        EXPECT_FALSE(link.reads_in_batches()) << "the first bytes in a while";

        // A wait that sees the port quiet, then a turn that writes (or not).
        link.idle(1ms);
        rig.clock.advance(5ms);
        if (written_between) rig.commands.send(RadioCommand::make(K::SetAfGain, 128));
        link.turn();
        if (written_between) {
            ASSERT_EQ(radio.read_for(10'000, 9).size(), 9u);
        }
        radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x07, 0x00}));
        link.idle(2min);
        link.turn();
        auto ev = test::drain(rig.events);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().frequency, 7'000'000u);
        EXPECT_EQ(link.reads_in_batches(), !written_between);
    }
}

// Once the bytes come in a stream (a scope's sweeps), a frame the link writes
// between two batches does not end it: the bytes of the next batch are no
// answer to wait for.
TEST(SerialLink, AFrameWrittenBetweenBatchesKeepsTheStream) {
    PtyLinkRig r;
    auto &[radio, rig, link] = r;
    ASSERT_TRUE(radio.ok());
    link.turn();
    ASSERT_TRUE(link.port_open());
    const auto read_frequency = [&](uint64_t hz) {
        link.turn();
        auto ev = test::drain(rig.events);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().frequency, hz);
    };
    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x07, 0x00}));
    link.idle(2min);
    read_frequency(7'000'000u);
    rig.clock.advance(5ms);
    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x14, 0x00}));
    link.idle(2min);
    read_frequency(14'000'000u);
    ASSERT_TRUE(link.reads_in_batches()) << "two reads 5 ms apart, nothing written between";

    radio.write(reply({0x03, 0x00, 0x00, 0x00, 0x21, 0x00}));
    link.idle(2min); // the batch
    rig.clock.advance(10ms);
    rig.commands.send(RadioCommand::make(K::SetAfGain, 128));
    read_frequency(21'000'000u);
    EXPECT_EQ(radio.read_for(10'000, 9), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x01, 0x01, 0x28, 0xFD}))
        << "the command went out in the turn that read the batch";
    EXPECT_TRUE(link.reads_in_batches()) << "the batch's bytes keep the stream";
}

TEST(SerialLink, StopBehindCommandsEndsAfterThem) {
    SerialRig rig;
    rig.turn();
    rig.send(RadioCommand::make(K::SetTuner, 1));
    rig.send(RadioCommand::make(K::SetSplit, 1));
    rig.send(RadioCommand::stop());
    rig.send(RadioCommand::make(K::SetAgc, 1));
    int turns = 0;
    while (!rig.turn().ended)
        ASSERT_LT(++turns, 1000);
    ASSERT_EQ(rig.wire.written.size(), 2u);
    EXPECT_EQ(body(rig.wire.written[1]), (Bytes{0x0F, 0x01}));
    EXPECT_GE(rig.clock.now() - rig.wire.written[1].at, 20ms);
}

TEST(SerialLink, ClosedPortKeepsLinkMemoryForLater) {
    SerialRig rig;
    rig.wire.refuse_open = true;
    rig.turn();
    EXPECT_FALSE(rig.link->port_open());
    rig.send(RadioCommand::set_mode(Mode::Usb, 3));
    rig.send(RadioCommand::flag(K::SetDataMode, true));
    ASSERT_TRUE(rig.run_for(100ms));
    EXPECT_TRUE(rig.wire.written.empty());
    rig.wire.refuse_open = false;
    ASSERT_TRUE(rig.run_for(2000ms));
    ASSERT_TRUE(rig.link->port_open()) << "reopened by the two-second rule";
    rig.send(RadioCommand::flag(K::SetDataMode, true));
    ASSERT_TRUE(rig.run_for(30ms));
    ASSERT_FALSE(rig.wire.written.empty());
    EXPECT_EQ(body(rig.wire.written.back()), (Bytes{0x1A, 0x06, 0x01, 0x03}));
}

// A port that will not open is named to the desk once for each reason it
// gives, with a line on the error stream, while the link tries it again
// every 2 s as before; the desk hears when it opens after all. None of it is
// a Status, which the desk takes for a failure of the link, and the proxies
// hear nothing of it.
TEST(SerialLink, APortThatWillNotOpenIsNamedOnceAndStillTriedEveryTwoSeconds) {
    SerialRig rig;
    rig.wire.refuse_open = true;
    rig.wire.open_error = "port déjà utilisé";
    const auto port_reports = [&] {
        std::vector<std::string> texts;
        for (const auto &e : test::drain(rig.events)) {
            EXPECT_EQ(e.tag, RadioEventTag::PortError);
            texts.push_back(e.text);
        }
        return texts;
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rig.run_for(4100ms));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "⚠️ Impossible d'ouvrir le port /dev/fake : port déjà utilisé\n");
    EXPECT_EQ(rig.wire.open_attempts, 3) << "at 0, 2 and 4 s";
    EXPECT_EQ(port_reports(), std::vector<std::string>{"Impossible d'ouvrir le port /dev/fake : port déjà utilisé"});

    // Another reason is named again; the same one is not.
    rig.wire.open_error = "No such file or directory";
    ASSERT_TRUE(rig.run_for(4000ms));
    EXPECT_EQ(port_reports(),
              std::vector<std::string>{"Impossible d'ouvrir le port /dev/fake : No such file or directory"});

    rig.wire.refuse_open = false;
    ASSERT_TRUE(rig.run_for(2000ms));
    ASSERT_TRUE(rig.link->port_open());
    EXPECT_EQ(port_reports(), std::vector<std::string>{""});
    EXPECT_TRUE(test::drain(rig.proxy).empty());
}

TEST(SerialLink, ScopeCommandsPauseBetweenTheirTwoFrames) {
    SerialRig rig;
    rig.turn();
    rig.send(RadioCommand::flag(K::SetScopeEnabled, true));
    rig.send(RadioCommand::set_scope_span(50'000));
    ASSERT_TRUE(rig.run_for(100ms));
    ASSERT_EQ(rig.wire.written.size(), 4u);
    EXPECT_EQ(rig.wire.written[1].at - rig.wire.written[0].at, 20ms);
    EXPECT_EQ(rig.wire.written[3].at - rig.wire.written[2].at, 25ms);
    EXPECT_GE(rig.wire.written[2].at - rig.wire.written[1].at, 20ms) << "pacing counts from the last write";
}

// Every command the link takes is answered to the desk and the proxies as
// the radio answered it, each under its asker's own ticket: FB to every
// frame takes it, FA refuses it, silence for kAnswerTime refuses it, and a
// port that is not open refuses it at once.
TEST(SerialLink, EveryCommandIsAnsweredAsTheRadioAnsweredIt) {
    enum class Radio { Takes, Refuses, Silent };
    const struct {
        const char *name;
        RadioCommand command;
        Radio radio;
        bool port = true;
        bool taken;
        plat::Duration by;
    } cases[] = {
        {"taken", RadioCommand::make(K::SetAfGain, 7), Radio::Takes, true, true, 30ms},
        {"refused", RadioCommand::make(K::SetAfGain, 7), Radio::Refuses, true, false, 30ms},
        {"unanswered", RadioCommand::make(K::SetAfGain, 7), Radio::Silent, true, false, kAnswerTime + 30ms},
        {"two frames, both taken", RadioCommand::flag(K::SetScopeEnabled, true), Radio::Takes, true, true, 60ms},
        {"two frames, refused", RadioCommand::flag(K::SetScopeEnabled, true), Radio::Refuses, true, false, 60ms},
        {"no port", RadioCommand::make(K::SetAfGain, 7), Radio::Takes, false, false, 5ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        rig.wire.refuse_open = !c.port;
        if (c.port)
            rig.activate();
        else
            rig.turn();
        const Bytes ours = [&] {
            LinkMemory mem;
            const Bytes f = command_frames(c.command, mem, 0x94)->first;
            return Bytes(f.begin() + 4, f.begin() + 6);
        }();
        rig.wire.on_write = [&](const Bytes &b) {
            if (b.size() < 7 || b[0] != 0xFE || b[2] != 0x94) return;
            const bool mine = std::equal(ours.begin(), ours.end(), b.begin() + 4) || (b[4] == 0x27 && b[5] == 0x11);
            // The polls go unanswered: within the watchdog's time that costs nothing.
            if (mine && c.radio != Radio::Silent) {
                rig.wire.to_read.push_back(reply({static_cast<uint8_t>(c.radio == Radio::Takes ? 0xFB : 0xFA)}));
            }
        };
        (void)test::drain(rig.events);
        (void)test::drain(rig.proxy);
        RadioCommand asked = c.command;
        asked.origin = 3;
        asked.ticket = 41;
        rig.send(asked);
        auto answered = [&](plat::Receiver<RadioEvent> &rx) {
            std::vector<RadioEvent> out;
            for (const auto &e : test::drain(rx))
                if (e.tag == RadioEventTag::Answered) out.push_back(e);
            return out;
        };
        if (c.radio == Radio::Silent) {
            ASSERT_TRUE(rig.run_for(kAnswerTime - 50ms));
            EXPECT_TRUE(answered(rig.events).empty()) << "not before its time";
        }
        ASSERT_TRUE(rig.run_for(c.by));
        const auto desk = answered(rig.events);
        ASSERT_EQ(desk.size(), 1u);
        EXPECT_EQ(desk[0].command.origin, 3);
        EXPECT_EQ(desk[0].command.ticket, 41u);
        EXPECT_EQ(desk[0].flag, c.taken);
        EXPECT_FALSE(desk[0].merged);
        const auto proxy = answered(rig.proxy);
        ASSERT_EQ(proxy.size(), 1u);
        EXPECT_EQ(proxy[0].flag, c.taken);
    }
}

// The times a CAT program lives with, in figures: it waits about a second
// for its answer (three tries of a second each, for Hamlib's model of this
// radio), so a radio or a bridge answering within 0.9 s gets its verdict
// through, and one that never answers is refused by about a second. An
// answer that comes later still settles its own set, taken late, and no other.
TEST(SerialLink, AVerdictComesThroughWithinTheSecondACatProgramWaits) {
    const struct {
        const char *name;
        std::optional<plat::Duration> answer_after; // none: never
        bool taken, late;
    } cases[] = {
        {"answered after 900 ms", 900ms, true, false},
        {"answered after 1.5 s", 1500ms, true, true},
        {"never answered", std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        rig.activate();
        (void)test::drain(rig.events);
        RadioCommand set = RadioCommand::make(K::SetAfGain, 7);
        set.origin = 3;
        rig.send(set);
        rig.turn();
        const auto sent = rig.clock.now();
        std::vector<std::pair<plat::Duration, RadioEvent>> answers;
        bool answered = false;
        while (rig.clock.now() - sent < 2500ms) {
            if (c.answer_after && !answered && rig.clock.now() - sent >= *c.answer_after) {
                rig.wire.to_read.push_back(reply({0xFB}));
                answered = true;
            }
            rig.turn();
            for (auto &e : test::drain(rig.events))
                if (e.tag == RadioEventTag::Answered) answers.emplace_back(rig.clock.now() - sent, e);
        }
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers[0].second.flag, !c.late && c.taken);
        if (!answers[0].second.flag) {
            EXPECT_GE(answers[0].first, 900ms) << "refused too soon for a radio answering in 0.9 s";
            EXPECT_LE(answers[0].first, 1100ms) << "refused after the CAT program gave up";
        }
        ASSERT_EQ(answers.size(), c.late ? 2u : 1u);
        if (c.late) {
            EXPECT_TRUE(answers[1].second.flag && answers[1].second.late);
        }
    }
}

// The link that ends refuses what it still owes and what still waits in its
// queue, so that no asker waits for an answer that will never come; a set
// the queue dropped for a later one of its kind gets that one's answer.
TEST(SerialLink, WhatTheLinkNeverGotAnsweredIsRefusedAtItsEnd) {
    SerialRig rig;
    rig.activate();
    auto numbered = [](RadioCommand c, uint32_t ticket) {
        c.origin = 5;
        c.ticket = ticket;
        return c;
    };
    rig.send(numbered(RadioCommand::make(K::SetAfGain, 1), 1));
    rig.send(numbered(RadioCommand::make(K::SetAfGain, 2), 2));
    rig.send(numbered(RadioCommand::make(K::SetPtt, 1), 3));
    rig.turn(); // writes AF 2, which took the place of AF 1
    rig.link->end();
    std::vector<std::tuple<uint32_t, bool, bool>> got;
    for (const auto &e : test::drain(rig.proxy))
        if (e.tag == RadioEventTag::Answered) got.emplace_back(e.command.ticket, e.flag, e.merged);
    const std::vector<std::tuple<uint32_t, bool, bool>> want = {{2, false, false}, {1, false, true}, {3, false, false}};
    EXPECT_EQ(got, want);
}

TEST(SerialLink, PowerOnSendsPreambleOnceAndOnlyReadsForFiveSeconds) {
    SerialRig rig;
    rig.activate();
    rig.send(RadioCommand::make(K::SetPower, 1));
    rig.turn(); // takes the command
    EXPECT_TRUE(rig.link->core().live.waking);
    const auto before = rig.clock.now();
    rig.turn(); // preamble after the pause
    ASSERT_EQ(rig.wire.written.size(), 1u);
    EXPECT_GE(rig.wire.written[0].at - before, 350ms);
    Bytes expect(157, 0xFE);
    const uint8_t frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD};
    std::copy(std::begin(frame), std::end(frame), expect.begin() + 150);
    EXPECT_EQ(rig.wire.written[0].bytes, expect);

    // A read error inside the window: no status, the port reopens after 0.5 s.
    rig.wire.read_error = "entrée/sortie";
    rig.turn();
    EXPECT_FALSE(rig.link->port_open());
    ASSERT_TRUE(rig.run_for(600ms));
    EXPECT_TRUE(rig.link->port_open());
    EXPECT_EQ(test::count_tag(test::drain(rig.events), RadioEventTag::Status), 0u);
    const auto window_start = rig.link->core().wake_start;
    while (rig.clock.now() - window_start < 4900ms)
        ASSERT_TRUE(rig.run_for(1ms));
    EXPECT_EQ(rig.wire.written.size(), 1u) << "reads only in the wake-up window";
    ASSERT_TRUE(rig.run_for(2200ms));
    EXPECT_FALSE(rig.link->core().live.waking);
    EXPECT_GE(rig.wire.written.size(), 2u) << "03 polls after the window";
}

TEST(SerialLink, PowerOnAgainRestartsTheWindowAndThePreamble) {
    SerialRig rig;
    rig.turn();
    rig.send(RadioCommand::make(K::SetPower, 1));
    ASSERT_TRUE(rig.run_for(3000ms));
    rig.send(RadioCommand::make(K::SetPower, 1));
    ASSERT_TRUE(rig.run_for(3000ms));
    EXPECT_TRUE(rig.link->core().live.waking) << "5 s from the second power-on";
    EXPECT_EQ(rig.wire.written.size(), 2u);
    for (auto &w : rig.wire.written)
        EXPECT_EQ(w.bytes.size(), 157u);
}

TEST(SerialLink, WakeUpEndsWhenTheRadioAnswers) {
    SerialRig rig;
    rig.turn();
    rig.send(RadioCommand::make(K::SetPower, 1));
    rig.run_for(500ms);
    rig.wire.to_read.push_back(reply({0xFB}));
    rig.run_for(10ms);
    EXPECT_TRUE(rig.link->core().live.active);
    EXPECT_FALSE(rig.link->core().live.waking);
    rig.radio_answers = true;
    const auto t0 = rig.clock.now();
    rig.run_for(300ms);
    EXPECT_FALSE(rig.writes_since(t0).empty()) << "active polls";
}

TEST(SerialLink, PowerOffWritesAndReportsEvenWithoutPort) {
    for (bool port : {true, false}) {
        SCOPED_TRACE(port);
        SerialRig rig;
        rig.wire.refuse_open = !port;
        if (port)
            rig.activate();
        else
            rig.turn();
        test::drain(rig.events); // the port's opening
        rig.send(RadioCommand::make(K::SetPower, 0));
        rig.run_for(5ms);
        EXPECT_EQ(rig.wire.count_body({0x18, 0x00}), port ? 1u : 0u);
        auto ev = test::drain(rig.events);
        ASSERT_EQ(ev.size(), 2u);
        if (port)
            EXPECT_EQ(ev[0], RadioEvent::make_written(RadioCommand::make(K::SetPower, 0), 1));
        else
            EXPECT_EQ(ev[0], RadioEvent::make_answered(RadioCommand::make(K::SetPower, 0), 0, false))
                << "nothing written: refused at once";
        EXPECT_EQ(ev.back().text, "Radio hors tension (veille série active)");
        EXPECT_FALSE(rig.link->core().live.active);
    }
}

TEST(SerialLink, ReadErrorSuspendsAndReopens) {
    SerialRig rig;
    rig.activate();
    rig.wire.read_error = "Erreur d'entrée/sortie";
    rig.turn();
    EXPECT_FALSE(rig.link->port_open());
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].text, "Liaison série suspendue : Erreur d'entrée/sortie");
    const int opens = rig.wire.opens;
    ASSERT_TRUE(rig.run_for(1900ms));
    EXPECT_EQ(rig.wire.opens, opens);
    ASSERT_TRUE(rig.run_for(200ms));
    EXPECT_EQ(rig.wire.opens, opens + 1);
}

// The desk takes a repeated report in its next frame; a turn wakes it for
// that when no new report has.
TEST(SerialLink, ARepeatedReportIsRepaintedByALaterTurn) {
    SerialRig rig;
    rig.thread_waits = true;
    rig.activate();
    const Bytes f = reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00});
    rig.wire.to_read.push_back(f);
    rig.turn();
    rig.wire.to_read.push_back(f);
    rig.turn();
    EXPECT_EQ(test::drain(rig.events).size(), 2u);
    EXPECT_EQ(rig.repaints, 1);
    ASSERT_TRUE(rig.run_for(200ms)); // the radio answers nothing more
    EXPECT_EQ(rig.repaints, 2);
}

TEST(SerialLink, EventsReachDeskWithRepaintAndProxies) {
    SerialRig rig;
    auto [ptx, prx] = plat::unbounded_channel<RadioEvent>();
    // A second broadcast over the same channels, with a proxy and a closed desk.
    auto [gtx, grx] = plat::unbounded_channel<RadioEvent>();
    int repaints = 0;
    EventBroadcast b(gtx, plat::RepaintHandle([&] { ++repaints; }));
    b.add_proxy(ptx);
    b.broadcast(RadioEvent::make_frequency(7'000'000));
    EXPECT_EQ(repaints, 1);
    grx.close();
    b.broadcast(RadioEvent::make_frequency(7'100'000));
    EXPECT_EQ(repaints, 1) << "no repaint when the desk is gone";
    auto pe = test::drain(prx);
    ASSERT_EQ(pe.size(), 2u);
    EXPECT_EQ(pe[1].frequency, 7'100'000u);

    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x00, 0x10, 0x07, 0x00}));
    rig.turn();
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frequency, 7'100'000u);
    EXPECT_EQ(rig.repaints, 1);
}

// The desk and the proxies hear each command the link wrote, in the order it
// wrote them, and nothing of what it dropped or could not write.
TEST(SerialLink, TheDeskAndTheProxiesHearWhatTheLinkWrote) {
    auto written = [](std::vector<RadioEvent> events) {
        std::vector<RadioCommand> out;
        for (const auto &e : events)
            if (e.tag == RadioEventTag::Written) out.push_back(e.command);
        return out;
    };
    {
        SerialRig rig;
        rig.wire.refuse_open = true;
        rig.send(RadioCommand::make(K::SetAfGain, 10));
        ASSERT_TRUE(rig.run_for(100ms));
        EXPECT_TRUE(written(test::drain(rig.proxy)).empty()) << "no port, nothing written";
    }
    {
        SerialRig rig;
        rig.activate();
        rig.wire.fail_writes = true;
        rig.send(RadioCommand::make(K::SwapVfo));
        rig.send(RadioCommand::make(K::SetAfGain, 10));
        ASSERT_TRUE(rig.run_for(300ms));
        EXPECT_TRUE(written(test::drain(rig.proxy)).empty()) << "the port refused every write";
    }
    SerialRig rig;
    rig.activate();
    for (const auto &c :
         {RadioCommand::make(K::SetAfGain, 10), RadioCommand::make(K::SetAfGain, 20),
          RadioCommand::make(K::SelectVfo, 1), RadioCommand::set_frequency(10'136'000), RadioCommand::make(K::SwapVfo)})
        rig.send(c);
    ASSERT_TRUE(rig.run_for(300ms));
    const std::vector<RadioCommand> went{RadioCommand::make(K::SetAfGain, 20), RadioCommand::make(K::SelectVfo, 1),
                                         RadioCommand::set_frequency(10'136'000), RadioCommand::make(K::SwapVfo)};
    EXPECT_EQ(written(test::drain(rig.proxy)), went);
    EXPECT_EQ(written(test::drain(rig.events)), went) << "the desk hears it too";
}

} // namespace
} // namespace orvalis
