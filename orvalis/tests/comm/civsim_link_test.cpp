// The serial link thread against the simulated radio on a pseudo-terminal.
#include "civsim/civsim.hpp"
#include "live_link.hpp"
#include "platform/serial.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using K = RadioCommandKind;
using test::LiveLink;
using test::wait_until;

// The radio is declared before the link, so the link is destroyed first, while the simulated
// device still exists. SetUp only fills in the configuration. Starting the thread is left to each
// test, because some must queue commands or name proxy ports beforehand.
struct CivsimLink : testing::Test {
    civsim::Simulator radio;
    LiveLink link;

    void SetUp() override {
        std::string err;
        ASSERT_TRUE(radio.start(&err)) << err;
        link.cfg.port_name = radio.device_path();
        link.cfg.radio_address = 0x94;
    }
    void start() { link.start_serial(); }
    void alive() {
        // A fatal assertion here leaves only this helper, so the calling test still runs on after
        // a missing report.
        ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Frequency; })) << "no first report";
    }
    // Frames the radio received after `t` whose body starts with `body`.
    std::vector<civsim::ReceivedFrame> received(const Bytes &body, civsim::TimePoint t = {}) {
        std::vector<civsim::ReceivedFrame> out;
        // A frame is FE FE, target, sender, body, FD, so the body starts at offset 4 and a frame
        // needs 5 bytes more than the body. The size test stands before the indexing for that
        // reason. The match is on a prefix: {0x14, 0x01} finds both the read of that level and a
        // write of it. The default `t` is the clock's epoch and lets every frame through.
        for (auto &f : radio.received())
            if (f.at >= t && f.bytes.size() >= 5 + body.size() && f.bytes[2] == 0x94 &&
                std::equal(body.begin(), body.end(), f.bytes.begin() + 4))
                out.push_back(f);
        return out;
    }
};

TEST_F(CivsimLink, ReportsTheRadioAndSetsItsFrequency) {
    start();
    alive();
    EXPECT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'074'000); }));
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::OperatingMode && e.mode == 1; }));
    link.send(RadioCommand::set_frequency(7'100'000));
    // The link works on its own thread, so the radio's state is watched until it changes instead
    // of being read once after the send.
    EXPECT_TRUE(wait_until([&] { return radio.state().freq_a == 7'100'000; }));
    EXPECT_GT(link.repaints.load(), 0);
}

TEST_F(CivsimLink, PollScheduleOnTheWire) {
    start();
    alive();
    // Frames from the start-up must not count, so t0 is taken only after this pause.
    std::this_thread::sleep_for(700ms);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2000ms);
    const auto meters = received({0x15, 0x01}, t0).size() + received({0x15, 0x02}, t0).size();
    const auto tx = received({0x1C, 0x00}, t0).size();
    // 40 ms, 150 ms and 250 ms (plus the loop's own time): loose bounds for a loaded machine.
    EXPECT_GE(meters, 20u);
    // 2000 ms at one meter poll per 40 ms gives 50, plus a margin of two.
    EXPECT_LE(meters, 52u);
    EXPECT_GE(tx, 6u);
    // 2000 / 150 gives 13 polls of the transmit state, and one more may fall on the edge of the
    // window.
    EXPECT_LE(tx, 14u);
    // Fails only if neither of these two reads was sent; one of them is enough to show that the
    // 250 ms cycle runs.
    EXPECT_FALSE(received({0x14, 0x01}, t0).empty() && received({0x03}, t0).empty());
}

TEST_F(CivsimLink, CoalescesAndPacesCommands) {
    // Queued before the link starts, the whole burst is drained in its first turn.
    for (int i = 1; i <= 20; ++i)
        link.send(RadioCommand::make(K::SetAfGain, static_cast<uint8_t>(i * 10)));
    // Split is not a coalesced kind, so both values must reach the radio, and in this order.
    link.send(RadioCommand::make(K::SetSplit, 1));
    link.send(RadioCommand::make(K::SetSplit, 0));
    const auto t0 = std::chrono::steady_clock::now();
    start();
    // The last queued command has arrived, so those ahead of it are in the radio's list too.
    ASSERT_TRUE(wait_until([&] { return received({0x0F, 0x00}, t0).size() == 1; }));
    std::vector<Bytes> cmds;
    std::vector<civsim::TimePoint> at;
    for (auto &f : radio.received()) {
        // The size tells a write from a poll of the same level: 14 01 with two value bytes makes 9
        // bytes, the bare read makes 7.
        const bool af_set = f.bytes.size() == 9 && f.bytes[4] == 0x14 && f.bytes[5] == 0x01;
        const bool split_set = f.bytes.size() == 7 && f.bytes[4] == 0x0F;
        if (f.bytes[2] == 0x94 && (af_set || split_set)) {
            // Keeps command and data only, without the four header bytes and the closing FD.
            cmds.emplace_back(f.bytes.begin() + 4, f.bytes.end() - 1);
            at.push_back(f.at);
        }
    }
    // The gains run from 10 to 200. Only the last is left, and 200 goes out as the decimal digits
    // 02 00.
    EXPECT_EQ(cmds, (std::vector<Bytes>{{0x14, 0x01, 0x02, 0x00}, {0x0F, 0x01}, {0x0F, 0x00}}))
        << "the AF gains collapse to the newest, the splits stay";
    EXPECT_EQ(radio.state().levels[0x01], 200);
    // 20 ms between writes; a late time stamp at the radio only adds to this bound.
    ASSERT_FALSE(at.empty());
    // Three writes have two gaps of 20 ms between them. Since t0 precedes the start of the thread,
    // the time up to the first write can only lengthen the span.
    EXPECT_GE(at.back() - t0, 40ms);
}

TEST_F(CivsimLink, TransmitMetersWhileTransmitting) {
    start();
    alive();
    link.send(RadioCommand::make(K::SetPtt, 1));
    ASSERT_TRUE(wait_until([&] { return radio.state().tx; }));
    // The radio transmitting is not enough: the link must have reported it too, or t0 could come
    // before its switch to the transmit polls.
    ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Transmit && e.flag; }));
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(received({0x15, 0x11}, t0).empty());
    EXPECT_FALSE(received({0x15, 0x14}, t0).empty());
    // Both reads belong to the normal poll cycle, so each list has to be empty.
    EXPECT_TRUE(received({0x14, 0x01}, t0).empty() && received({0x16}, t0).empty()) << "the poll cycle pauses";
    link.send(RadioCommand::make(K::SetPtt, 0));
    EXPECT_TRUE(wait_until([&] { return !radio.state().tx; }));
}

TEST_F(CivsimLink, WatchdogThenWakeUp) {
    start();
    alive();
    radio.set_silent(true);
    // The watchdog needs 2.5 s without an answer, so this wait gets a longer limit.
    ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::Status; }, 8000));
    EXPECT_EQ(link.events.back().text, "Radio hors tension (veille série active)");
    const size_t before = link.events.size();
    link.send(RadioCommand::make(K::SetPower, 1));
    ASSERT_TRUE(wait_until([&] { return radio.state().powered; }, 5000)) << "woken by the preamble";
    bool preamble = false;
    // An ordinary frame opens with two FE bytes, the wake-up with at least 150. The simulator
    // counts them apart, and the stored frame is still the 7 bytes of FE FE 94 E0 18 xx FD.
    for (auto &f : radio.received())
        preamble |= f.fe_count >= 150 && f.bytes.size() == 7 && f.bytes[4] == 0x18;
    EXPECT_TRUE(preamble);
    // Events reach link.events by pumping, so the condition does it on each try. More than three
    // new ones show a running flow of reports, not a single late one.
    EXPECT_TRUE(wait_until(
        [&] {
            link.pump();
            return link.events.size() > before + 3;
        },
        8000))
        << "reports resume";
    // Counted over the whole test: neither the silence nor the wake-up may announce the status a
    // second time.
    size_t statuses = 0;
    for (auto &e : link.events)
        statuses += e.tag == RadioEventTag::Status;
    EXPECT_EQ(statuses, 1u);
}

TEST_F(CivsimLink, StopCommandEndsTheThread) {
    start();
    alive();
    link.send(RadioCommand::stop());
    EXPECT_TRUE(wait_until([&] { return link.finished(); })) << "ended without the stop flag";
    // The flag is still down, so it was the command that ended the thread.
    EXPECT_FALSE(link.stop->load());
}

TEST_F(CivsimLink, ProxyPortServesOtherSoftware) {
    test::Pty proxy;
    ASSERT_TRUE(proxy.ok());
    // The list mixes both separators, has a blank entry and names a device that cannot be opened.
    // The blank one is to be passed over, and the failed one must not keep the good port from
    // being served.
    link.cfg.proxy_ports = "  ;" + proxy.path() + ", /dev/does-not-exist";
    // Capturing begins before the thread does, since the error is printed while it connects.
    testing::internal::CaptureStderr();
    start();
    alive();
    ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 14'074'000); }));
    std::this_thread::sleep_for(100ms);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Erreur d'ouverture du port proxy virtuel /dev/does-not-exist: "), std::string::npos);

    // Frequencies travel as five bytes of two decimal digits, lowest pair first: 14'074'000 is 00
    // 14 07 40 00, sent as 00 40 07 14 00.
    proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    EXPECT_EQ(proxy.read_for(3000, 11), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}));
    // Command 05 sets the frequency, here 7'100'000. The other software gets a bare FB as its
    // acknowledgement, and the radio itself must follow.
    proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD});
    EXPECT_EQ(proxy.read_for(3000, 6), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    EXPECT_TRUE(wait_until([&] { return radio.state().freq_a == 7'100'000; }));
    proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD});
    EXPECT_EQ(proxy.read_for(3000, 6), (Bytes{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}));
    EXPECT_TRUE(wait_until([&] { return radio.state().tx; }));
    // The answer follows the link's reports (a transceive frame from the radio here).
    radio.inject({0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD});
    // The request is repeated on each try, because one answered before the injected frame is
    // processed still gives the old frequency.
    EXPECT_TRUE(wait_until([&] {
        proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
        return proxy.read_for(500, 11) == Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x00, 0x10, 0x07, 0x00, 0xFD};
    }));
}

// A proxy port still held at the connect (by the last connection's
// responder) is taken by the link once it is free, and answers what the
// link reported meanwhile.
TEST_F(CivsimLink, AProxyPortHeldAtTheConnectIsTakenOnceFree) {
    test::Pty proxy;
    ASSERT_TRUE(proxy.ok());
    // Holding the port from the test makes the link's own attempt at the connect fail as already
    // in use.
    auto held = plat::SerialPort::open(proxy.path(), 115200, 10);
    ASSERT_TRUE(held.ok());
    // A frequency other than the simulator's usual one, so the proxy's later answer can be told
    // from a default.
    radio.update_state([](civsim::RadioState &s) { s.freq_a = 10'136'000; });
    link.cfg.proxy_ports = proxy.path();
    testing::internal::CaptureStderr();
    start();
    alive();
    ASSERT_TRUE(link.wait_event([](auto &e) { return test::is_frequency(e, 10'136'000); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Erreur d'ouverture du port proxy virtuel " + proxy.path() +
                                                          ": port déjà utilisé"),
              std::string::npos);
    // Releases the port while the link is already running; nothing restarts or reconfigures it.
    held.value().reset();
    // When the link takes the port is not known here, so the question is asked again until the
    // answer comes.
    EXPECT_TRUE(wait_until([&] {
        proxy.write({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
        return proxy.read_for(200, 11) == Bytes{0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x60, 0x13, 0x10, 0x00, 0xFD};
    }));
}

TEST_F(CivsimLink, ScopeSweepsBecomeLines) {
    start();
    alive();
    link.send(RadioCommand::flag(RadioCommandKind::SetScopeEnabled, true));
    link.send(RadioCommand::set_scope_span(100'000));
    ASSERT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::ScopeLine; }));
    // Looks at every line gathered so far, not just the one that ended the wait.
    for (auto &e : link.events) {
        if (e.tag == RadioEventTag::ScopeLine) {
            EXPECT_GE(e.line.size(), 475u);
        }
    }
    EXPECT_TRUE(link.wait_event([](auto &e) { return e.tag == RadioEventTag::ScopeSpan && e.span == 100'000; }));
    // The desk counts the full width and the radio the half on each side: 100'000 becomes 50'000.
    EXPECT_EQ(radio.state().scope_half_span, 50'000u);
}

} // namespace
} // namespace orvalis
