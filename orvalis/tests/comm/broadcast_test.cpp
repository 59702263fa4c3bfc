#include "comm/broadcast.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using T = RadioEventTag;

struct Desk {
    plat::Sender<RadioEvent> tx;
    plat::Receiver<RadioEvent> rx;
    int repaints = 0;
    Desk() {
        auto [t, r] = plat::unbounded_channel<RadioEvent>();
        tx = t;
        rx = std::move(r);
    }
    EventBroadcast broadcast() {
        return EventBroadcast(tx, plat::RepaintHandle([this] { ++repaints; }));
    }
};

// Every report reaches the desk; only one that brings something new wakes it.
TEST(EventBroadcast, ARepeatedReportReachesTheDeskWithoutARepaint) {
    Desk desk;
    EventBroadcast out = desk.broadcast();
    const plat::Instant t0{};
    const struct {
        RadioEvent event;
        bool wakes;
    } cases[] = {
        {RadioEvent::make_frequency(7'100'000), true},
        {RadioEvent::make_frequency(7'100'000), false},
        {RadioEvent::make_frequency(7'100'001), true},
        {RadioEvent::make_operating_mode(2, 1, false), true},
        {RadioEvent::make_operating_mode(2, 1, true), true},
        {RadioEvent::make_operating_mode(2, 1, true), false},
        {RadioEvent::make_value(T::AfGain, 10), true},
        {RadioEvent::make_value(T::RfGain, 10), true}, // another kind, the same value
        {RadioEvent::make_value(T::AfGain, 10), false},
        {RadioEvent::make_meter(0x02, 40), true},
        {RadioEvent::make_meter(0x01, 40), true}, // each meter on its own
        {RadioEvent::make_meter(0x02, 40), false},
        {RadioEvent::make_meter(0x02, 41), true},
        {RadioEvent::make_scope_line(Bytes(475, 3)), true},
        {RadioEvent::make_scope_line(Bytes(475, 3)), true}, // every sweep
        {RadioEvent::make_status(kStatusPowerOff), true},
        {RadioEvent::make_frequency(7'100'001), true}, // after a status everything is new
    };
    int i = 0;
    for (const auto &c : cases) {
        const int before = desk.repaints;
        out.report(c.event, t0);
        EXPECT_EQ(desk.repaints - before, c.wakes ? 1 : 0) << "case " << i;
        const auto got = test::drain(desk.rx);
        ASSERT_EQ(got.size(), 1u) << "case " << i;
        EXPECT_EQ(got[0], c.event) << "case " << i;
        ++i;
    }

    // A status broadcast the usual way makes reports new as well.
    out.report(RadioEvent::make_value(T::Preamp, 1), t0);
    out.broadcast(RadioEvent::make_status(kStatusPowerOff));
    const int before = desk.repaints;
    out.report(RadioEvent::make_value(T::Preamp, 1), t0);
    EXPECT_EQ(desk.repaints - before, 1);
}

// A repeat gets its repaint at the latest 200 ms after it came, unless a new
// report brought one first; proxies get every report as it comes.
TEST(EventBroadcast, ARepeatIsRepaintedLate) {
    Desk desk;
    auto [ptx, prx] = plat::unbounded_channel<RadioEvent>();
    EventBroadcast out = desk.broadcast();
    out.add_proxy(ptx);
    const plat::Instant t0{};
    const RadioEvent f = RadioEvent::make_frequency(7'100'000);
    out.report(f, t0);
    EXPECT_FALSE(out.late_wake_at());
    out.report(f, t0 + 10ms);
    out.report(f, t0 + 50ms);
    EXPECT_EQ(desk.repaints, 1);
    EXPECT_EQ(out.late_wake_at(), t0 + 210ms) << "counted from the first repeat not yet repainted";
    out.wake_if_late(t0 + 209ms);
    EXPECT_EQ(desk.repaints, 1);
    out.wake_if_late(t0 + 210ms);
    EXPECT_EQ(desk.repaints, 2);
    EXPECT_FALSE(out.late_wake_at());
    out.wake_if_late(t0 + 1s);
    EXPECT_EQ(desk.repaints, 2) << "one repaint serves every repeat before it";

    out.report(f, t0 + 2s);
    out.report(RadioEvent::make_meter(0x02, 9), t0 + 2s + 5ms);
    EXPECT_EQ(desk.repaints, 3);
    EXPECT_FALSE(out.late_wake_at()) << "the new report's repaint served the repeat before it";

    EXPECT_EQ(test::drain(desk.rx).size(), 5u);
    EXPECT_EQ(test::drain(prx).size(), 5u);

    // With the desk gone nothing waits for a repaint.
    desk.rx.close();
    out.report(f, t0 + 3s);
    out.report(f, t0 + 3s);
    EXPECT_FALSE(out.late_wake_at());
}

// What the link wrote goes to the desk and to every proxy: each keeps its
// picture of the radio by it. Only another peer's command wakes the desk;
// its own changed nothing it shows.
TEST(EventBroadcast, WhatTheLinkWroteGoesToTheDeskAndEveryProxy) {
    Desk desk;
    auto [p1, r1] = plat::unbounded_channel<RadioEvent>();
    auto [p2, r2] = plat::unbounded_channel<RadioEvent>();
    EventBroadcast out = desk.broadcast();
    out.add_proxy(p1);
    out.add_proxy(p2);
    const RadioCommand swap = RadioCommand::make(RadioCommandKind::SwapVfo);
    RadioCommand peers = RadioCommand::set_frequency(7'040'000);
    peers.origin = 3;
    out.written(swap);
    EXPECT_EQ(desk.repaints, 0) << "the desk's own";
    out.written(peers);
    EXPECT_EQ(desk.repaints, 1) << "a peer's";
    const std::vector<RadioEvent> want{RadioEvent::make_written(swap), RadioEvent::make_written(peers)};
    EXPECT_EQ(test::drain(desk.rx), want);
    for (auto *rx : {&r1, &r2})
        EXPECT_EQ(test::drain(*rx), want);
}

} // namespace
} // namespace orvalis
