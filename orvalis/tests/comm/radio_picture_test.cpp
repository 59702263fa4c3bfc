// The one picture of the radio that the desk and each proxy responder hold:
// the two VFOs and the selected one that reports and written commands leave,
// whoever wrote them and whenever the reports come.
#include "comm/radio_picture.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace orvalis {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;
using namespace std::chrono_literals;

const VfoValues kA{7'074'000, Mode::Lsb, 2, true};
const VfoValues kB{10'136'000, Mode::Cw, 3, false};
constexpr uint8_t kOwn = 7; // the holder's own commands

// What the link sends the holder, at a time after the start.
struct Step {
    plat::Duration at;
    RadioEvent event;
};
Step report(plat::Duration at, RadioEvent e) {
    return {at, std::move(e)};
}
Step wrote(plat::Duration at, RadioCommand c, uint8_t origin = 3) {
    c.origin = origin;
    return {at, RadioEvent::make_written(c)};
}
RadioCommand select(bool b) {
    return RadioCommand::make(K::SelectVfo, b ? 1 : 0);
}

TEST(RadioPicture, TheVfosThatReportsAndWritesLeave) {
    const struct {
        const char *name;
        std::vector<Step> steps;
        VfoValues a, b;
        bool on_b;
    } cases[] = {
        {"a peer's flips, with sets between",
         {wrote(0ms, select(true)), wrote(20ms, RadioCommand::set_frequency(10'120'000)), wrote(40ms, select(false)),
          wrote(60ms, RadioCommand::set_frequency(7'040'000))},
         {7'040'000, Mode::Lsb, 2, true},
         {10'120'000, Mode::Cw, 3, false},
         false},
        {"reports polled before the flips are held back",
         {wrote(0ms, select(true)), wrote(20ms, RadioCommand::set_frequency(10'120'000)), wrote(40ms, select(false)),
          report(100ms, RadioEvent::make_frequency(10'136'000)),
          report(150ms, RadioEvent::make_operating_mode(3, 3, false)),
          report(200ms, RadioEvent::make_flag(T::ActiveVfo, true))},
         kA,
         {10'120'000, Mode::Cw, 3, false},
         false},
        {"a report after a peer's select, once its guard is over, is the VFO selected",
         {wrote(0ms, select(true)), report(600ms, RadioEvent::make_frequency(10'200'000)),
          report(650ms, RadioEvent::make_operating_mode(1, 1, false))},
         kA,
         {10'200'000, Mode::Usb, 1, false},
         true},
        {"a peer's set on B and back to A, then the polls",
         {wrote(0ms, select(true)), wrote(20ms, RadioCommand::set_mode(Mode::Usb, 2)),
          wrote(40ms, RadioCommand::set_data_mode(true, 2)), wrote(60ms, select(false)),
          report(700ms, RadioEvent::make_frequency(7'074'000)),
          report(750ms, RadioEvent::make_operating_mode(2, 0, true)),
          report(800ms, RadioEvent::make_flag(T::ActiveVfo, false))},
         kA,
         {10'136'000, Mode::Usb, 2, true},
         false},
        {"a mode reply without a data flag keeps the VFO's own",
         {report(0ms,
                 [] {
                     RadioEvent e = RadioEvent::make_operating_mode(3, 1, false);
                     e.data_reported = false;
                     return e;
                 }())},
         {7'074'000, Mode::Usb, 3, true},
         kB,
         false},
        {"A / B exchanges them, the selected one stays",
         {wrote(0ms, RadioCommand::make(K::SwapVfo)), report(100ms, RadioEvent::make_frequency(7'074'000))},
         kB,
         kA,
         false},
        {"A / B on B", {wrote(0ms, select(true)), wrote(20ms, RadioCommand::make(K::SwapVfo))}, kB, kA, true},
        {"A = B", {wrote(0ms, RadioCommand::make(K::EqualizeVfo))}, kA, kA, false},
        {"B = A on B", {wrote(0ms, select(true)), wrote(20ms, RadioCommand::make(K::EqualizeVfo))}, kB, kB, true},
        {"the other VFO set by a peer",
         {wrote(0ms, RadioCommand::set_unselected_frequency(7'076'000)),
          wrote(20ms, RadioCommand::set_unselected_mode(1, 2, true))},
         kA,
         {7'076'000, Mode::Usb, 2, true},
         false},
        {"the radio's own switch, seen by its VFO report: what came before it was B's",
         {report(0ms, RadioEvent::make_frequency(14'200'000)),
          report(40ms, RadioEvent::make_operating_mode(1, 1, false)),
          report(80ms, RadioEvent::make_flag(T::ActiveVfo, true))},
         kA,
         {14'200'000, Mode::Usb, 1, false},
         true},
        {"the radio's own switch with nothing reported before it",
         {report(0ms, RadioEvent::make_flag(T::ActiveVfo, true)), report(40ms, RadioEvent::make_frequency(10'140'000))},
         kA,
         {10'140'000, Mode::Cw, 3, false},
         true},
        {"a VFO report that only confirms keeps the reports",
         {report(0ms, RadioEvent::make_frequency(7'080'000)), report(40ms, RadioEvent::make_flag(T::ActiveVfo, false)),
          report(80ms, RadioEvent::make_flag(T::ActiveVfo, true))},
         {7'080'000, Mode::Lsb, 2, true},
         kB,
         true},
        {"the holder's own commands, coming back as written, change nothing",
         {wrote(0ms, select(true), kOwn), wrote(20ms, RadioCommand::set_frequency(3'600'000), kOwn),
          wrote(40ms, RadioCommand::make(K::SwapVfo), kOwn)},
         kA,
         kB,
         false},
        {"a command of the desk counts for a proxy",
         {wrote(0ms, select(true), kDeskOrigin), wrote(20ms, RadioCommand::set_frequency(3'600'000), kDeskOrigin)},
         kA,
         {3'600'000, Mode::Cw, 3, false},
         true},
    };
    const plat::Instant t0 = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RadioPicture p;
        // As the desk's push after a connect leaves it, long enough ago.
        for (const RadioCommand &cmd :
             {select(false), RadioCommand::set_frequency(kA.frequency), RadioCommand::set_mode(kA.mode, kA.filter),
              RadioCommand::set_data_mode(true, 2), select(true), RadioCommand::set_frequency(kB.frequency),
              RadioCommand::set_mode(kB.mode, kB.filter), select(false)})
            p.apply(cmd, t0 - 10s);
        for (const Step &s : c.steps)
            p.take(s.event, t0 + s.at, kOwn);
        EXPECT_EQ(p.vfos[0], c.a);
        EXPECT_EQ(p.vfos[1], c.b);
        EXPECT_EQ(p.vfo_b(), c.on_b);
    }
}

// Out of its phase a meter reads 0, as the radio reads it; a meter never
// read reads none until transmit is known.
TEST(RadioPicture, MetersOutOfTheirPhaseReadZero) {
    const plat::Instant t = plat::Instant{} + 1h;
    RadioPicture p;
    EXPECT_FALSE(p.meter(kMeterPo));
    p.take(RadioEvent::make_meter(kMeterS, 120), t);
    p.take(RadioEvent::make_flag(T::Transmit, false), t);
    EXPECT_EQ(p.meter(kMeterS), 120);
    EXPECT_EQ(p.meter(kMeterSwr), 0) << "never polled, 0 in receive";
    p.take(RadioEvent::make_flag(T::Transmit, true), t);
    EXPECT_EQ(p.meter(kMeterS), 0) << "the S-meter in transmit";
    p.take(RadioEvent::make_meter(kMeterS, 110), t); // polled just before the radio keyed
    p.take(RadioEvent::make_meter(kMeterPo, 90), t);
    EXPECT_EQ(p.meter(kMeterS), 0);
    EXPECT_EQ(p.meter(kMeterPo), 90);
    p.apply(RadioCommand::flag(K::SetPtt, false), t);
    EXPECT_EQ(p.meter(kMeterPo), 0);
    EXPECT_EQ(p.meter(kMeterS), 110);
    p.take(RadioEvent::make_flag(T::Transmit, true), t + 600ms);
    EXPECT_EQ(p.meter(kMeterPo), 0) << "the next transmission starts from 0";
    EXPECT_FALSE(p.meter(0x15)) << "a meter the link does not poll";
}

// What the radio answered decides what the picture holds: a refusal puts
// back what the radio said, a set merged into a later one is that one's
// value, and a set refused for want of an answer that the radio took late
// after all holds at last, unless something changed it since.
TEST(RadioPicture, TheRadiosAnswersDecideWhatItHolds) {
    constexpr uint8_t kPeer = 3;
    const plat::Instant t = plat::Instant{} + 1h;
    auto af = [](uint8_t v, uint32_t ticket = 0) {
        RadioCommand c = RadioCommand::make(K::SetAfGain, v);
        c.origin = kPeer;
        c.ticket = ticket;
        return c;
    };
    struct Answer {
        RadioCommand c;
        uint64_t seq;
        bool taken, merged = false, late = false;
    };
    const struct {
        const char *name;
        std::vector<std::variant<RadioCommand, Answer, uint8_t>> steps; // written, answered, reported
        int expect;
        int said;
    } cases[] = {
        {"refused: the radio's value again", {af(10), Answer{af(10), 1, false}}, 40, 40},
        // 10 merged into 20, which the radio took; then a refused 30.
        {"merged, then refused: the later value the radio took",
         {af(20), Answer{af(20), 1, true}, Answer{af(10), 1, true, true}, af(30), Answer{af(30), 2, false}},
         20,
         20},
        {"refused, then taken late", {af(10), Answer{af(10), 1, false}, Answer{af(10), 1, true, false, true}}, 10, 10},
        {"taken late, but the radio reported since",
         {af(10), Answer{af(10), 1, false}, uint8_t{55}, Answer{af(10), 1, true, false, true}},
         55,
         10},
        {"taken late, but a later set since",
         {af(10), Answer{af(10), 1, false}, af(20), Answer{af(10), 1, true, false, true}},
         20,
         10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RadioPicture p;
        p.take(RadioEvent::make_value(T::AfGain, 40), t);
        uint64_t seq = 0;
        plat::Instant now = t + 1s;
        for (const auto &s : c.steps) {
            now += kWrittenGuard;
            if (const auto *w = std::get_if<RadioCommand>(&s)) {
                p.take(RadioEvent::make_written(*w, ++seq), now);
            } else if (const auto *a = std::get_if<Answer>(&s)) {
                p.take(RadioEvent::make_answered(a->c, a->seq, a->taken, a->merged, a->late), now);
            } else {
                p.take(RadioEvent::make_value(T::AfGain, std::get<uint8_t>(s)), now);
            }
        }
        EXPECT_EQ(int{p.af_gain}, c.expect);
        EXPECT_EQ(int{p.radio_said.af_gain}, c.said);
    }
    // Transmit the radio never told of, refused: receive.
    RadioPicture p;
    const RadioCommand key = RadioCommand::flag(K::SetPtt, true);
    p.take(RadioEvent::make_written(key, 1), t);
    ASSERT_TRUE(p.ptt);
    p.take(RadioEvent::make_answered(key, 1, false), t + 1s);
    EXPECT_FALSE(p.ptt);

    // A new link counts its writes from 1 again: its answers settle nothing
    // the old link left waiting.
    RadioPicture q;
    q.take(RadioEvent::make_written(af(10), 1), t);
    q.link_opened();
    const RadioCommand power = RadioCommand::make(K::SetPower, 1);
    q.take(RadioEvent::make_written(power, 1), t + 1s);
    q.take(RadioEvent::make_answered(power, 1, false), t + 2s);
    EXPECT_TRUE(q.take_untold().empty()) << "the old link's AF set is nobody's to put back";
    EXPECT_EQ(int{q.af_gain}, 10);
}

// What the radio said of each VFO after the VFO operations it took: a
// select tells nothing of the VFO it selects, which the radio tells next
// (the holder is asked to read it), an exchange swaps what it told of the
// two, A=B gives the other what it told of the selected one.
TEST(RadioPicture, WhatTheRadioSaidOfEachVfoFollowsTheVfoOperationsItTook) {
    const auto taken = [](RadioCommand c) { return RadioEvent::make_answered(c, 0, true); };
    const RadioEvent at_14074 = RadioEvent::make_frequency(14'074'000);
    const struct {
        const char *name;
        std::vector<RadioEvent> before;
        RadioEvent last;
        std::optional<uint64_t> a, b;
        std::vector<T> untold; // after the last; no mode was ever told
    } cases[] = {
        {"reports before the radio named its VFO tell of neither once it selects one",
         {at_14074},
         taken(select(false)),
         std::nullopt,
         std::nullopt,
         {T::Frequency, T::OperatingMode}},
        {"a select of the other VFO", {taken(select(false)), at_14074}, taken(select(true)), 14'074'000, std::nullopt,
         {T::Frequency, T::OperatingMode}},
        {"a select refused", {taken(select(false)), at_14074}, RadioEvent::make_answered(select(true), 0, false),
         14'074'000, std::nullopt, {}},
        {"an exchange", {taken(select(false)), at_14074}, taken(RadioCommand::make(K::SwapVfo)), std::nullopt,
         14'074'000, {T::Frequency, T::OperatingMode}},
        {"an exchange back to what the radio told", {taken(select(false)), at_14074, taken(RadioCommand::make(K::SwapVfo))},
         taken(RadioCommand::make(K::SwapVfo)), 14'074'000, std::nullopt, {T::OperatingMode}},
        {"A=B", {taken(select(false)), at_14074}, taken(RadioCommand::make(K::EqualizeVfo)), 14'074'000, 14'074'000,
         {}},
    };
    const plat::Instant t = plat::Instant{} + 1h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RadioPicture p;
        for (const auto &e : c.before)
            p.take(e, t);
        (void)p.take_untold();
        p.take(c.last, t);
        EXPECT_EQ(p.said_frequency_of(false), c.a);
        EXPECT_EQ(p.said_frequency_of(true), c.b);
        EXPECT_EQ(p.said_frequency(true), p.radio_said.vfo_b() ? c.a : c.b) << "the other VFO's";
        EXPECT_EQ(p.take_untold(), c.untold);
    }
}

} // namespace
} // namespace orvalis
