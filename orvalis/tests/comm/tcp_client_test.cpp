/*
 * Drives a TcpClientLink turn by turn over a fake stream and a clock that the tests move forward.
 * A test queues commands or incoming bytes, runs turns, then checks the frames written, the events
 * that reached the desk and the proxy, and the state in the link's core. Input has to be queued
 * before the turn that is to see it. Draining a receiver empties it, so a later check sees just
 * what came since.
 */
#include "comm_network/bridge_notice.hpp"
#include "comm_network/tcp_client.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using K = RadioCommandKind;
using test::reply;
using test::Wire;

// The link takes the base's command receiver and the broadcast by move, so one rig serves one
// link. A test that needs a fresh link or a clean wire builds another rig.
struct ClientRig : test::LinkRigBase {
    plat::Receiver<RadioEvent> proxy;
    std::unique_ptr<TcpClientLink> link;

    ClientRig() {
        auto [ptx, prx] = plat::unbounded_channel<RadioEvent>();
        proxy = std::move(prx);
        EventBroadcast out = broadcast();
        // The proxy's sender is added before the broadcast is moved into the link, because the rig
        // has no hold on the broadcast after that.
        out.add_proxy(ptx);
        link = std::make_unique<TcpClientLink>(0x94, std::move(command_rx), std::move(out),
                                               std::make_unique<test::FakeStream>(wire),
                                               ClientLinkDeps{&clock, pause()}, "127.0.0.1:50005");
    }
    // Runs one turn and then moves the clock by the sleep the link asked for, or by 1 ms when it
    // asked for none. Without that 1 ms, time would stand still through busy turns and timed polls
    // would never fall due.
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
    // The 150 bytes of 0xFE and the 7-byte frame make 157. Had they been written apart, `written`
    // would hold two entries.
    ASSERT_EQ(w.size(), 157u);
    EXPECT_TRUE(std::all_of(w.begin(), w.begin() + 150, [](uint8_t b) { return b == 0xFE; }));
    EXPECT_EQ(Bytes(w.begin() + 150, w.end()), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x01, 0xFD}));
    EXPECT_TRUE(rig.link->core().live.waking);
}

TEST(TcpClientLink, WakeWindowStillPollsFrequency) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetPower, 1));
    ASSERT_TRUE(rig.run_for(4900ms));
    // No answer is fed here, so the radio never counts as active and no 0x15 poll may go out,
    // while the frequency poll keeps its own pace.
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
    EXPECT_EQ(ev[1], RadioEvent::make_written(RadioCommand::make(K::SetPower, 0), 1)) << "what the link wrote";
    // The proxy gets the same two events in the same order as the desk.
    EXPECT_EQ(test::drain(rig.proxy), ev);
}

TEST(TcpClientLink, FailedCommandWriteEndsFailedPollWriteDoesNot) {
    {
        ClientRig rig;
        // One reply is read before the writes start to fail, so the link has already heard from
        // the radio.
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
        // The body expected in the command's second frame. A span of 50,000 is sent as its half,
        // 25,000, in decimal digit pairs with the lowest first: 00, 50, 02, 00, 00.
        Bytes second;
    } two_frames[] = {{RadioCommand::flag(K::SetScopeEnabled, true), {0x27, 0x11, 0x01}},
                      {RadioCommand::set_scope_span(50'000), {0x27, 0x15, 0x00, 0x00, 0x50, 0x02, 0x00, 0x00}}};
    for (const auto &c : two_frames) {
        SCOPED_TRACE(static_cast<int>(c.cmd.kind));
        ClientRig first_fails;
        // A true entry makes the write at that place fail. Both frames go out in the same turn, so
        // one turn is enough to see the outcome.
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

// The link's end names why, for the desk's bar: the server closed or reset
// the connection, or ended it with a notice (busy, refusing the client's
// address, stopped), which may come in pieces and before a reset.
TEST(TcpClientLink, EndsOnClosedConnectionAndReadErrorSayingWhy) {
    const std::string busy(kBridgeBusyNotice), refused = bridge_refused_notice("10.1.2.3");
    // The last two cases mark the border of a notice: unknown text behind the bridge's bracketed
    // prefix is shown without its control character and final dot, while text lacking that prefix
    // leaves the plain "connexion fermée".
    const struct {
        const char *what;
        std::vector<std::string> notice; // the pieces read before the end
        bool reset;
        const char *reason;
    } cases[] = {
        {"closed", {}, false, "Liaison perdue (127.0.0.1:50005) : connexion fermée"},
        {"reset", {}, true, "Liaison perdue (127.0.0.1:50005) : réinitialisée"},
        {"busy", {busy}, false, "Serveur 127.0.0.1:50005 occupé par un autre client"},
        {"busy in pieces",
         {busy.substr(0, 5), busy.substr(5)},
         false,
         "Serveur 127.0.0.1:50005 occupé par un autre client"},
        {"refused, then reset", {refused}, true, "Serveur 127.0.0.1:50005 : adresse 10.1.2.3 refusée"},
        {"stopped after the radio's traffic",
         {std::string(300, '\xFD'), std::string(kBridgeStoppedNotice)},
         true,
         "Liaison perdue (127.0.0.1:50005) : serveur arrêté"},
        {"another notice",
         {"[Pont TCP-Série] En maintenance\x07.\n"},
         false,
         "Serveur 127.0.0.1:50005 : En maintenance"},
        {"text that is no notice", {"HTTP/1.1 400\r\n"}, false, "Liaison perdue (127.0.0.1:50005) : connexion fermée"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClientRig rig;
        for (const std::string &piece : c.notice) {
            rig.wire.to_read.push_back(Bytes(piece.begin(), piece.end()));
            // Even a complete notice does not end the link. It is kept until the connection closes
            // or fails, and names the reason then.
            EXPECT_FALSE(rig.turn().ended);
        }
        if (c.reset)
            rig.wire.read_error = "réinitialisée";
        else
            rig.wire.closed = true;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(rig.turn().ended);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rig.link->end_reason(), c.reason);
        // The reason can be read before this call, but the desk's event is sent by it, which is
        // why the drain comes after.
        rig.link->finish();
        auto ev = test::drain(rig.events);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].text, std::string("Liaison serveur perdue. ") + c.reason);
        EXPECT_TRUE(test::drain(rig.proxy).empty()) << "the proxies do not get it";
        EXPECT_EQ(rig.repaints, 1);
    }
    // A Stop ends it with no reason.
    ClientRig rig;
    rig.commands.send(RadioCommand::stop());
    while (!rig.turn().ended) {
    }
    rig.link->finish();
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 1u);
    // With no reason, the text stops at the full stop, without the trailing blank that otherwise
    // leads to the reason.
    EXPECT_EQ(ev[0].text, "Liaison serveur perdue.");
}

TEST(TcpClientLink, StopEndsTheLoop) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetTuner, 1));
    rig.commands.send(RadioCommand::stop());
    // Commands are taken in the order they were sent, so the tuner command has its turn before the
    // Stop is seen.
    EXPECT_FALSE(rig.turn().ended);
    bool ended = false;
    // The limit of 40 turns makes a link that ignores Stop fail the test instead of hanging it.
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
    // The digit pairs come lowest first: 00 40 07 14 00 reads backwards as 00 14 07 40 00, which
    // is 14,074,000 Hz.
    EXPECT_EQ(ev[0].frequency, 14'074'000u);
    EXPECT_TRUE(rig.link->core().live.active);
    ASSERT_TRUE(rig.run_for(300ms));
    EXPECT_GT(rig.wire.count_body({0x15}), 3u);
    EXPECT_GE(rig.wire.count_body({0x1C, 0x00}), 1u);
    // Together with the 300 ms before, 2.6 s have passed since the only answer, just over the 2.5
    // s of the watchdog.
    ASSERT_TRUE(rig.run_for(2300ms));
    auto st = test::drain(rig.events);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].text, "Radio hors tension (veille série active)");
    EXPECT_EQ(st[1], RadioEvent::make_port_error("Radio distante sans réponse (127.0.0.1:50005)"));
}

// A link thread held up past the watchdog (a loaded machine) while the
// server's answers waited: the radio spoke, and is not called off.
TEST(TcpClientLink, AHeldUpLinkReadsWhatWaitedBeforeCallingTheRadioSilent) {
    ClientRig rig;
    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    rig.turn();
    ASSERT_TRUE(rig.link->core().live.active);
    (void)test::drain(rig.events);
    // The answer is queued before the clock jumps, so the next turn meets an expired watchdog and
    // unread bytes at once. Checking the watchdog first would report a silent radio.
    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x50, 0x07, 0x14, 0x00}));
    rig.clock.advance(kWatchdog + 500ms);
    rig.turn();
    EXPECT_EQ(test::drain(rig.events), (std::vector<RadioEvent>{RadioEvent::make_frequency(14'075'000)}));
    EXPECT_TRUE(rig.link->core().live.active);
    ASSERT_TRUE(rig.run_for(kWatchdog - 100ms));
    EXPECT_TRUE(test::drain(rig.events).empty()) << "the watchdog starts again from the answer";
}

// A server whose radio never answers (off, or its port not open) is told
// to the desk once the watchdog's time has passed, and again after the
// radio answered and fell silent; an answer takes it back.
TEST(TcpClientLink, NamesARemoteRadioThatDoesNotAnswer) {
    const RadioEvent silent = RadioEvent::make_port_error("Radio distante sans réponse (127.0.0.1:50005)");
    ClientRig rig;
    ASSERT_TRUE(rig.run_for(2400ms));
    EXPECT_TRUE(test::drain(rig.events).empty()) << "not before 2.5 s";
    // The two runs stand on either side of the limit: nothing at 2.4 s, the report by 2.6 s.
    ASSERT_TRUE(rig.run_for(200ms));
    EXPECT_EQ(test::drain(rig.events), std::vector{silent});
    ASSERT_TRUE(rig.run_for(3s));
    EXPECT_TRUE(test::drain(rig.events).empty()) << "once";
    EXPECT_TRUE(test::drain(rig.proxy).empty()) << "for the desk alone";

    rig.wire.to_read.push_back(reply({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}));
    rig.turn();
    auto ev = test::drain(rig.events);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].frequency, 14'074'000u);
    // An empty port error is the form in which the report is taken back, and it follows the
    // frequency that proved the radio alive.
    EXPECT_EQ(ev[1], RadioEvent::make_port_error(""));
}

TEST(TcpClientLink, BusyTurnsDoNotSleep) {
    ClientRig rig;
    rig.commands.send(RadioCommand::make(K::SetTuner, 1));
    // The link is called directly, so the clock moves just where the test moves it. The turn that
    // handles a command asks for no sleep, and the idle one after it asks for 2 ms.
    EXPECT_EQ(rig.link->turn().sleep, plat::Duration{});
    rig.clock.advance(1ms);
    EXPECT_EQ(rig.link->turn().sleep, std::chrono::milliseconds(2));
}

} // namespace
} // namespace orvalis
