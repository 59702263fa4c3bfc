#include "comm_network/tcp_client.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using K = RadioCommandKind;
using test::reply;
using test::Wire;

struct ClientRig : test::LinkRigBase {
    plat::Receiver<RadioEvent> proxy;
    std::unique_ptr<TcpClientLink> link;

    ClientRig() {
        auto [ptx, prx] = plat::unbounded_channel<RadioEvent>();
        proxy = std::move(prx);
        EventBroadcast out = broadcast();
        out.add_proxy(ptx);
        link =
            std::make_unique<TcpClientLink>(0x94, std::move(command_rx), std::move(out),
                                            std::make_unique<test::FakeStream>(wire), ClientLinkDeps{&clock, pause()});
    }
    LinkTurn turn() {
        LinkTurn t = link->turn();
        clock.advance(t.sleep > plat::Duration{} ? t.sleep : 1ms);
        return t;
    }
    bool run_for(plat::Duration d) {
        return run_turns_for(d, [this] { return turn(); });
    }
};

TEST(TcpClientLink, PowerOnWritesPreambleAndFrameInOnePiece) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetPower, 1));
    rig.turn();
    ASSERT_EQ(rig.wire.written.size(), 1u);
    const Bytes &w = rig.wire.written[0].bytes;
    ASSERT_EQ(w.size(), 157u);
    EXPECT_TRUE(std::all_of(w.begin(), w.begin() + 150, [](uint8_t b) { return b == 0xFE; }));
    EXPECT_EQ(Bytes(w.begin() + 150, w.end()), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD}));
    EXPECT_TRUE(rig.link->core().live.waking);
}

TEST(TcpClientLink, WakeWindowStillPollsFrequency) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetPower, 1));
    ASSERT_TRUE(rig.run_for(4900ms));
    EXPECT_EQ(rig.wire.count_body({0x03}), 2u) << "03 every 2 s, also while waking";
    EXPECT_EQ(rig.wire.count_body({0x15}), 0u);
}

TEST(TcpClientLink, PowerOffReportsThenWrites) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetPower, 0));
    rig.turn();
    EXPECT_EQ(rig.wire.count_body({0x18, 0x00}), 1u);
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].text, "Radio hors tension (veille série active)");
    EXPECT_EQ(ev[1], RadioEvent::make_written(RadioCommand::make(K::SetPower, 0))) << "what the link wrote";
    EXPECT_EQ(test::drain(rig.proxy), ev);
}

TEST(TcpClientLink, FailedCommandWriteEndsFailedPollWriteDoesNot) {
    {
        ClientRig rig;
        rig.wire.to_read.push_back(reply({0xFB}));
        rig.turn();
        rig.wire.fail_writes = true;
        ASSERT_TRUE(rig.run_for(500ms)) << "poll writes fail silently";
        rig.commands.send(RadioCommand::make(K::SetAfGain, 10));
        EXPECT_TRUE(rig.turn().ended);
    }
    // The first frame of a two-frame command may fail; the second may not.
    const struct {
        RadioCommand cmd;
        Bytes second;
    } two_frames[] = {{RadioCommand::flag(K::SetScopeEnabled, true), {0x27, 0x11, 0x01}},
                      {RadioCommand::set_scope_span(50'000), {0x27, 0x15, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00}}};
    for (const auto &c : two_frames) {
        SCOPED_TRACE(static_cast<int>(c.cmd.kind));
        ClientRig first_fails;
        first_fails.wire.write_script = {true, false};
        first_fails.commands.send(c.cmd);
        EXPECT_FALSE(first_fails.turn().ended);
        EXPECT_EQ(first_fails.wire.count_body(c.second), 1u) << "the second frame still goes out";

        ClientRig second_fails;
        second_fails.wire.write_script = {false, true};
        second_fails.commands.send(c.cmd);
        EXPECT_TRUE(second_fails.turn().ended);
    }
}

TEST(TcpClientLink, EndsOnClosedConnectionAndReadError) {
    for (bool closed : {true, false}) {
        ClientRig rig;
        if (closed)
            rig.wire.closed = true;
        else
            rig.wire.read_error = "réinitialisée";
        EXPECT_TRUE(rig.turn().ended);
        rig.link->finish();
        auto ev = test::drain(rig.events);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].text, "Liaison serveur perdue.");
        EXPECT_TRUE(test::drain(rig.proxy).empty()) << "the proxies do not get it";
        EXPECT_EQ(rig.repaints, 1);
    }
}

TEST(TcpClientLink, StopEndsTheLoop) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetTuner, 1));
    rig.commands.send(RadioCommand::stop());
    EXPECT_FALSE(rig.turn().ended);
    bool ended = false;
    for (int i = 0; i < 40 && !ended; ++i)
        ended = rig.turn().ended;
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.wire.count_body({0x1C, 0x01, 0x01}), 1u);
}

TEST(TcpClientLink, ParsesAndWatchesLikeTheSerialLink) {
    ClientRig rig;
    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    rig.turn();
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frequency, 14'074'000u);
    EXPECT_TRUE(rig.link->core().live.active);
    ASSERT_TRUE(rig.run_for(300ms));
    EXPECT_GT(rig.wire.count_body({0x15}), 3u);
    EXPECT_GE(rig.wire.count_body({0x1C, 0x00}), 1u);
    ASSERT_TRUE(rig.run_for(2300ms));
    auto st = test::drain(rig.events);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].text, "Radio hors tension (veille série active)");
}

TEST(TcpClientLink, BusyTurnsDoNotSleep) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetTuner, 1));
    EXPECT_EQ(rig.link->turn().sleep, plat::Duration{});
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.link->turn().sleep, std::chrono::milliseconds(2));
}

} // namespace
} // namespace orvalis
