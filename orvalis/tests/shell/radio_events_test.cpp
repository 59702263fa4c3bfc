#include "comm/answer_ledger.hpp"
#include "comm/broadcast.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "shell_fixture.hpp"

#include <algorithm>
#include <functional>

namespace orvalis::test {
namespace {

using K = RadioCommandKind;
using T = RadioEventTag;

class RadioEventsTest : public ShellTest {
protected:
    Repaints feed(const std::vector<RadioEvent> &events) {
        for (const auto &e : events)
            radio().send(e);
        return drain_radio_events(app, clock.now());
    }
    Repaints feed(const RadioEvent &e) { return feed(std::vector{e}); }
    KnobButtons knob;
};

TEST_F(RadioEventsTest, ReportsWithin500msOfAnEditAreDropped) {
    open_link(true);
    app.radio.last_edit = clock.now();
    clock.advance(300ms);
    feed(RadioEvent::make_frequency(7000000));
    EXPECT_EQ(app.radio.active().frequency, 14074000u);
    clock.advance(300ms);
    feed(RadioEvent::make_frequency(7000000));
    EXPECT_EQ(app.radio.active().frequency, 7000000u);
    EXPECT_EQ(app.radio.vfos[0].frequency, 7000000u);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "7.000000");
}

// The link leaves a repeated report's repaint for later; a value the guard
// turned away still comes back once the guard is over.
TEST_F(RadioEventsTest, AValueTheGuardTurnedAwayComesBackAsARepeat) {
    open_link(true);
    int wakes = 0;
    EventBroadcast out(radio(), plat::RepaintHandle([&] { ++wakes; }));
    const RadioEvent radio_af = RadioEvent::make_value(T::AfGain, 10);
    out.report(radio_af, clock.now());
    drain_radio_events(app, clock.now());
    ASSERT_EQ(app.radio.af_gain, 10);

    app.radio.af_gain = 90; // an edit the radio does not take
    app.radio.last_edit = clock.now();
    clock.advance(300ms);
    out.report(radio_af, clock.now());
    drain_radio_events(app, clock.now());
    EXPECT_EQ(app.radio.af_gain, 90);

    clock.advance(300ms);
    const int before = wakes;
    out.report(radio_af, clock.now());
    EXPECT_EQ(wakes, before) << "a repeat leaves its repaint for later";
    out.wake_if_late(clock.now() + kRepeatWake);
    EXPECT_EQ(wakes, before + 1);
    drain_radio_events(app, clock.now());
    EXPECT_EQ(app.radio.af_gain, 10);
}

TEST_F(RadioEventsTest, MetersAndScopeLinesPassTheGuard) {
    open_link(true);
    app.scope.scope_show_window = true;
    app.radio.last_edit = clock.now();
    const auto r = feed({RadioEvent::make_meter(0x02, 120), RadioEvent::make_scope_line(Bytes(475, 40)),
                         RadioEvent::make_value(T::AfGain, 10)});
    EXPECT_EQ(app.radio.meter(kMeterS), 120);
    EXPECT_EQ(app.scope.waterfall_history.size(), 1u);
    EXPECT_EQ(app.radio.af_gain, 60); // guarded
    EXPECT_TRUE(r.mid && r.scope);
}

// A report repaints the windows that show what it changed; root (every
// window) only where the root bar or several windows show it.
TEST_F(RadioEventsTest, AReportRepaintsTheWindowsThatShowIt) {
    open_link(true);
    app.windows.show_mid_window = true;
    app.scope.scope_show_window = true;
    const struct {
        RadioEvent event;
        Repaints want;
    } cases[] = {
        {RadioEvent::make_meter(0x02, 77), {.mid = true}},
        {RadioEvent::make_meter(0x12, 9), {.mid = true}},
        {RadioEvent::make_scope_line(Bytes(475, 40)), {.scope = true}},
        {RadioEvent::make_frequency(7'050'000), {.root = true, .vfo = true}},
        {RadioEvent::make_flag(T::Transmit, true), {.root = true, .mid = true}},
    };
    for (const auto &c : cases) {
        const Repaints r = feed(c.event);
        EXPECT_TRUE(r.root == c.want.root && r.vfo == c.want.vfo && r.mid == c.want.mid && r.gains == c.want.gains &&
                    r.scope == c.want.scope)
            << int(c.event.tag) << ": root " << r.root << " vfo " << r.vfo << " mid " << r.mid << " scope " << r.scope;
    }
}

TEST_F(RadioEventsTest, FirstReportPushesTheWholeState) {
    open_link(false);
    app.radio.vfos[0].frequency = 7074000;
    app.radio.vfos[1].frequency = 14200000;
    app.radio.vfos[1].mode = Mode::Cw;
    app.radio.vfos[1].filter = 3;
    app.radio.active_vfo = 1;
    app.radio.split_active = true;
    app.scope.scope_span = 25000;
    app.link.reconnect_allowance = 2;
    app.link.last_sent_frequency = 1234;
    app.link.connection_mode = ConnectionMode::Client;
    open_link(false);
    app.radio.ptt = true; // held when the radio went to sleep
    feed(RadioEvent::make_status("Radio hors tension (veille série active)"));
    // A status never counts as an answer; a silent remote radio is shown in
    // receive, and asked for it should the server still hear this desk.
    const auto asleep = commands();
    ASSERT_EQ(kinds(asleep), std::vector{K::SetPtt});
    EXPECT_FALSE(asleep[0].on());
    EXPECT_FALSE(app.radio.ptt);
    feed(RadioEvent::make_meter(0x02, 5));
    EXPECT_TRUE(app.link.radio_alive);
    EXPECT_TRUE(app.link.bridge_active);
    EXPECT_EQ(app.link.reconnect_allowance, 0u);
    const auto cs = commands();
    const std::vector<K> order{
        K::SelectVfo,       K::SetFrequency,    K::SetMode,           K::SetDataMode,   K::SelectVfo,
        K::SetFrequency,    K::SetMode,         K::SetDataMode,       K::SelectVfo,     K::SetSplit,
        K::SetAfGain,       K::SetRfGain,       K::SetSquelch,        K::SetMicGain,    K::SetRfPower,
        K::SetCompLevel,    K::SetMonitorLevel, K::SetPreamp,         K::SetAttenuator, K::SetAgc,
        K::SetTuner,        K::SetNoiseBlanker, K::SetNoiseReduction, K::SetNbLevel,    K::SetNrLevel,
        K::SetScopeEnabled, K::SetScopeSpan,    K::SetUsbRxLevel,     K::SetUsbTxLevel, K::SetPtt};
    ASSERT_EQ(kinds(cs), order);
    EXPECT_EQ(cs[0].a, 0);
    EXPECT_EQ(cs[1].frequency(), 7074000u);
    EXPECT_EQ(cs[4].a, 1);
    EXPECT_EQ(cs[5].frequency(), 14200000u);
    EXPECT_EQ(cs[6].mode(), 3);
    EXPECT_EQ(cs[6].filter(), 3);
    EXPECT_EQ(cs[8].a, 1);
    EXPECT_TRUE(cs[9].on());
    EXPECT_EQ(cs[10].a, 60);
    EXPECT_EQ(cs[26].span(), 25000);
    EXPECT_FALSE(cs[29].on()) << "a connect never keys the radio";
    EXPECT_FALSE(app.radio.ptt) << "the desk shows receive";
    // The push wrote the selected VFO's frequency: the frame sends it no more,
    // and later reports push nothing either.
    EXPECT_EQ(app.link.last_sent_frequency, 14200000u);
    EXPECT_EQ(push_frequency(app, clock.now() + 1s), PushResult::None);
    feed(RadioEvent::make_meter(0x02, 6));
    EXPECT_TRUE(commands().empty());
}

// The reported case: a peer flips the VFOs with sets between, and the desk
// never hears of it, then pushes stale values at the next connect. The desk
// follows every command the link wrote, whoever asked, and writes back what
// the radio held.
TEST_F(RadioEventsTest, APeersCommandsShowOnTheDeskAndTheNextConnectWritesThemBack) {
    app.radio.vfos[1] = {7'074'000, Mode::Usb, 1, false};
    open_link(true);
    auto peers = [](RadioCommand c) {
        c.origin = 3;
        return RadioEvent::make_written(c);
    };
    const auto r = feed({peers(RadioCommand::make(K::SelectVfo, 1)), peers(RadioCommand::set_frequency(10'120'000)),
                         peers(RadioCommand::make(K::SelectVfo, 0)), peers(RadioCommand::set_frequency(7'040'000)),
                         // A poll answered before the peer's writes.
                         RadioEvent::make_frequency(14'074'000)});
    EXPECT_TRUE(r.vfo && r.root);
    EXPECT_EQ(app.radio.vfos[0].frequency, 7'040'000u);
    EXPECT_EQ(app.radio.vfos[1].frequency, 10'120'000u);
    EXPECT_FALSE(app.radio.vfo_b());
    EXPECT_EQ(push_frequency(app, clock.now() + 1s), PushResult::None) << "the radio has it";

    // The desk's own commands, as the link wrote them, change nothing.
    feed({RadioEvent::make_written(RadioCommand::make(K::SwapVfo)),
          RadioEvent::make_written(RadioCommand::set_frequency(3'600'000))});
    EXPECT_EQ(app.radio.vfos[0].frequency, 7'040'000u);
    EXPECT_EQ(app.radio.vfos[1].frequency, 10'120'000u);

    // Disconnect and connect: the push writes the two VFOs as the radio held them.
    disconnect_radio(app);
    open_link(false);
    clock.advance(1s);
    feed(RadioEvent::make_frequency(7'040'000));
    const auto cs = commands();
    ASSERT_EQ(cs.size(), 30u);
    const std::vector<RadioCommand> vfos(cs.begin(), cs.begin() + 9);
    EXPECT_EQ(vfos,
              (std::vector<RadioCommand>{RadioCommand::make(K::SelectVfo, 0), RadioCommand::set_frequency(7'040'000),
                                         RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::set_data_mode(false, 1),
                                         RadioCommand::make(K::SelectVfo, 1), RadioCommand::set_frequency(10'120'000),
                                         RadioCommand::set_mode(Mode::Usb, 1), RadioCommand::set_data_mode(false, 1),
                                         RadioCommand::make(K::SelectVfo, 0)}));
    EXPECT_EQ(cs.back(), RadioCommand::flag(K::SetPtt, false));
}

TEST_F(RadioEventsTest, RepaintsFollowChanges) {
    open_link(true);
    app.windows.show_mid_window = false;
    EXPECT_FALSE(feed(RadioEvent::make_meter(0x11, 50)).any());
    EXPECT_EQ(app.radio.meter(kMeterPo), 50);
    app.windows.show_mid_window = true;
    EXPECT_FALSE(feed(RadioEvent::make_meter(0x11, 50)).any());
    EXPECT_TRUE(feed(RadioEvent::make_meter(0x11, 51)).mid);

    // Same mode and filter but another data flag repaints; all three equal does not.
    auto r = feed(RadioEvent::make_operating_mode(1, 1, true));
    EXPECT_TRUE(r.vfo && r.root);
    EXPECT_TRUE(app.radio.vfos[0].is_data_mode);
    EXPECT_FALSE(feed(RadioEvent::make_operating_mode(1, 1, true)).any());
    EXPECT_FALSE(feed(RadioEvent::make_operating_mode(2, 4, false)).any()); // no such mode
    EXPECT_EQ(app.radio.active().mode, Mode::Usb);

    app.windows.show_gains_window = true;
    r = feed(RadioEvent::make_value(T::NrLevel, 3));
    EXPECT_TRUE(r.gains && r.root && !r.vfo);
    EXPECT_EQ(app.radio.noise_reduction_level, 3);
}

TEST_F(RadioEventsTest, LevelsAndSwitches) {
    open_link(true);
    app.windows.show_gains_window = true;
    struct Case {
        RadioEvent e;
        bool vfo;
        std::function<int()> field;
        int want;
    };
    auto &r = app.radio;
    const Case cases[] = {
        {RadioEvent::make_value(T::AfGain, 11), false, [&] { return r.af_gain; }, 11},
        {RadioEvent::make_value(T::MonitorLevel, 12), false, [&] { return r.monitor_level; }, 12},
        {RadioEvent::make_value(T::UsbTxLevel, 13), false, [&] { return r.usb_tx_level; }, 13},
        {RadioEvent::make_value(T::Preamp, 2), true, [&] { return r.preamp; }, 2},
        {RadioEvent::make_value(T::Agc, 3), true, [&] { return r.agc; }, 3},
        {RadioEvent::make_flag(T::Split, true), true, [&] { return r.split_active; }, 1},
        {RadioEvent::make_flag(T::Attenuator, true), true, [&] { return r.attenuator; }, 1},
        {RadioEvent::make_flag(T::Tuner, true), true, [&] { return r.tuner; }, 1},
        {RadioEvent::make_flag(T::NoiseBlanker, true), true, [&] { return r.noise_blanker; }, 1},
        {RadioEvent::make_flag(T::NoiseReduction, true), true, [&] { return r.noise_reduction; }, 1},
    };
    for (const auto &c : cases) {
        const auto rep = feed(c.e);
        EXPECT_EQ(c.field(), c.want) << int(c.e.tag);
        EXPECT_EQ(rep.vfo, c.vfo) << int(c.e.tag);
        EXPECT_EQ(rep.gains, !c.vfo) << int(c.e.tag);
        EXPECT_FALSE(feed(c.e).any()) << int(c.e.tag); // unchanged: no repaint
    }
}

// The radio turned the desk's sets away: the desk shows again what the radio
// said, at once, and pushes nothing back; a set it took stays.
TEST_F(RadioEventsTest, ARefusedSetShowsTheRadiosValueAgain) {
    open_link(true);
    feed({RadioEvent::make_frequency(14'074'000), RadioEvent::make_value(T::AfGain, 40)});
    clock.advance(1s);

    set_frequency(app, 7'100'000);
    ASSERT_EQ(push_frequency(app, clock.now()), PushResult::Sent);
    const RadioCommand af = RadioCommand::make(K::SetAfGain, 90);
    edit_radio(app, af, clock.now());
    send_command(app, af);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].ticket, sent[1].ticket);

    clock.advance(50ms);
    const auto r = feed({RadioEvent::make_answered(sent[0], 1, false), RadioEvent::make_answered(sent[1], 2, false)});
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
    EXPECT_EQ(app.radio.af_gain, 40);
    EXPECT_TRUE(r.vfo);
    EXPECT_EQ(push_frequency(app, clock.now() + 1s), PushResult::None);
    EXPECT_TRUE(commands().empty()) << "the radio told of both: nothing to read";

    const RadioCommand af2 = RadioCommand::make(K::SetAfGain, 70);
    edit_radio(app, af2, clock.now());
    send_command(app, af2);
    const auto taken = commands();
    ASSERT_EQ(taken.size(), 1u);
    feed(RadioEvent::make_answered(taken[0], 3, true));
    EXPECT_EQ(app.radio.af_gain, 70);
}

// What the radio reported during an edit's guard (its own knob or dial) is
// read again once the guard is over, not before, and then shows.
TEST_F(RadioEventsTest, AReportHeldBackDuringAnEditIsReadAgainAfterTheGuard) {
    open_link(true);
    feed({RadioEvent::make_frequency(14'074'000), RadioEvent::make_value(T::AfGain, 40)});
    clock.advance(1s);
    const plat::Instant edited = clock.now();
    const RadioCommand af = RadioCommand::make(K::SetAfGain, 90);
    edit_radio(app, af, edited);
    send_command(app, af);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    clock.advance(40ms);
    feed(RadioEvent::make_answered(sent[0], 1, true));

    clock.advance(160ms);
    feed({RadioEvent::make_value(T::AfGain, 55), RadioEvent::make_frequency(14'080'000)});
    EXPECT_EQ(app.radio.af_gain, 90);
    EXPECT_EQ(app.radio.active().frequency, 14'074'000u);
    EXPECT_EQ(reread_held_back_items(app, clock.now()), edited + kEditGuard);
    EXPECT_TRUE(commands().empty());

    clock.advance(300ms);
    EXPECT_EQ(reread_held_back_items(app, clock.now()), std::nullopt);
    auto reads = commands();
    std::sort(reads.begin(), reads.end(), [](const RadioCommand &a, const RadioCommand &b) { return a.a < b.a; });
    EXPECT_EQ(reads, (std::vector<RadioCommand>{RadioCommand::read_item(static_cast<uint8_t>(T::Frequency)),
                                                RadioCommand::read_item(static_cast<uint8_t>(T::AfGain))}));
    feed({RadioEvent::make_value(T::AfGain, 55), RadioEvent::make_frequency(14'080'000)});
    EXPECT_EQ(app.radio.af_gain, 55);
    EXPECT_EQ(app.radio.active().frequency, 14'080'000u);
    EXPECT_EQ(reread_held_back_items(app, clock.now() + 1s), std::nullopt);
    EXPECT_TRUE(commands().empty()) << "read once";
}

TEST_F(RadioEventsTest, FrequencyReportBecomesTheLastSent) {
    open_link(true);
    feed(RadioEvent::make_frequency(7100000));
    EXPECT_EQ(app.link.last_sent_frequency, 7100000u);
}

// The stored copy of the other VFO is what the desk last knew of it, which
// the radio may no longer hold: loading it writes nothing to the radio.
TEST_F(RadioEventsTest, ActiveVfoLoadsTheOtherVfoAndPushesNothing) {
    open_link(true);
    app.radio.vfos[1].frequency = 3600000;
    app.radio.vfos[1].mode = Mode::Lsb;
    for (const bool b : {true, false, true}) {
        SCOPED_TRACE(b);
        const auto r = feed(RadioEvent::make_flag(T::ActiveVfo, b));
        EXPECT_TRUE(r.vfo);
        EXPECT_EQ(app.radio.active_vfo, b ? 1 : 0);
        EXPECT_EQ(app.radio.active().frequency, b ? 3600000u : 14074000u);
        EXPECT_EQ(app.radio.active().mode, b ? Mode::Lsb : Mode::Usb);
        EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), b ? "3.600000" : "14.074000");
        EXPECT_EQ(push_frequency(app, clock.now()), PushResult::None);
        clock.advance(1s);
    }
    EXPECT_TRUE(commands().empty());

    // The radio's own frequency of B comes with the next poll, and stays the radio's.
    feed(RadioEvent::make_frequency(3610000));
    EXPECT_EQ(app.radio.vfos[1].frequency, 3610000u);
    EXPECT_EQ(push_frequency(app, clock.now()), PushResult::None);
    EXPECT_TRUE(commands().empty());
}

// Po, SWR, ALC and COMP read 0 once the radio reports receive, and the
// S-meter 0 while it transmits, as the radio reads them; the desk's own
// unkeying gives 0 at once, within its edit's guard.
TEST_F(RadioEventsTest, MetersReadZeroOutOfTheirPhase) {
    open_link(true);
    app.windows.show_mid_window = true;
    feed({RadioEvent::make_meter(0x02, 90), RadioEvent::make_flag(T::Transmit, true), RadioEvent::make_meter(0x11, 140),
          RadioEvent::make_meter(0x12, 30), RadioEvent::make_meter(0x13, 60), RadioEvent::make_meter(0x14, 80)});
    ASSERT_EQ(app.radio.meter(kMeterPo), 140);
    EXPECT_EQ(app.radio.meter(kMeterS), 0) << "the S-meter is a receive meter";
    EXPECT_EQ(feed(RadioEvent::make_meter(0x02, 95)).mid, false) << "a late receive reading";
    EXPECT_EQ(app.radio.meter(kMeterS), 0);
    feed(RadioEvent::make_flag(T::Transmit, true));
    EXPECT_EQ(app.radio.meter(kMeterPo), 140) << "still transmitting";

    const auto r = feed(RadioEvent::make_flag(T::Transmit, false));
    EXPECT_TRUE(r.mid);
    for (uint8_t sub : {kMeterPo, kMeterSwr, kMeterAlc, kMeterComp})
        EXPECT_EQ(app.radio.meter(sub), 0) << int(sub);
    EXPECT_EQ(app.radio.meter(kMeterS), 95);
    EXPECT_FALSE(feed(RadioEvent::make_flag(T::Transmit, false)).any());

    clock.advance(1s);
    feed({RadioEvent::make_flag(T::Transmit, true), RadioEvent::make_meter(0x11, 120)});
    ASSERT_EQ(app.radio.meter(kMeterPo), 120);
    edit_radio(app, RadioCommand::flag(K::SetPtt, false));
    EXPECT_EQ(app.radio.meter(kMeterPo), 0);
    feed(RadioEvent::make_flag(T::Transmit, true)); // polled before the radio unkeyed
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_EQ(app.radio.meter(kMeterPo), 0);
    clock.advance(1s);
    feed({RadioEvent::make_flag(T::Transmit, true)});
    EXPECT_EQ(app.radio.meter(kMeterPo), 0) << "a transmission starts from 0";
}

TEST_F(RadioEventsTest, TransmitReportTellsTheKnob) {
    auto [tx, rx] = plat::unbounded_channel<Rc28State>();
    app.link.rc28_state_tx = tx;
    open_link(true);
    const auto r = feed(RadioEvent::make_flag(T::Transmit, true));
    EXPECT_TRUE(app.radio.ptt);
    EXPECT_TRUE(r.mid);
    EXPECT_EQ(rx.try_recv(), std::optional<Rc28State>(rc28_make_state(true, false)));
}

TEST_F(RadioEventsTest, LocalFailuresUseTheAllowanceThenDisconnect) {
    app.link.reconnect_allowance = 2;
    for (int n = 0; n < 3; ++n) {
        open_link(true);
        const auto failed_at = clock.now();
        EXPECT_TRUE(feed(RadioEvent::make_status("Liaison série suspendue : E/S")).root);
        EXPECT_FALSE(app.link.link_open);
        if (n < 2) {
            ASSERT_TRUE(app.link.reconnect_at.has_value()) << n;
            EXPECT_EQ(*app.link.reconnect_at, failed_at + 1500ms);
            EXPECT_EQ(app.link.status_text, kStatusReconnecting);
            app.link.reconnect_at.reset();
        } else {
            EXPECT_FALSE(app.link.reconnect_at.has_value());
            EXPECT_EQ(app.link.status_text, "Liaison série suspendue : E/S");
        }
    }
    EXPECT_EQ(app.link.reconnect_allowance, 0u);
}

// A radio port the link cannot open is no failure of the link, which goes
// on trying it: the bar names the error while it lasts, and the desk neither
// disconnects nor takes it for the radio's first report.
TEST_F(RadioEventsTest, APortThatWillNotOpenIsNamedOnTheBarAndTheLinkStaysOpen) {
    app.link.port_name = "/dev/ttyUSB0";
    app.link.reconnect_allowance = 2;
    open_link(false);
    EXPECT_TRUE(feed(RadioEvent::make_port_error("Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé")).root);
    EXPECT_TRUE(app.link.link_open);
    EXPECT_FALSE(app.link.radio_alive);
    EXPECT_FALSE(app.link.reconnect_at.has_value());
    EXPECT_EQ(app.link.reconnect_allowance, 2u);
    EXPECT_TRUE(commands().empty()) << "no state push";
    auto line = root_status_line(app, "", std::nullopt);
    EXPECT_EQ(line.text, "Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé");
    EXPECT_EQ(line.color, (Rgba{255, 145, 0, 255}));
    EXPECT_FALSE(line.led_on);

    // The port opens after all.
    EXPECT_TRUE(feed(RadioEvent::make_port_error("")).root);
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text, "ONLINE (/dev/ttyUSB0 status_connected - Radio OFF)");

    // A new connect starts without the old link's error.
    feed(RadioEvent::make_port_error("Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé"));
    disconnect_radio(app);
    open_link(false);
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text, "ONLINE (/dev/ttyUSB0 status_connected - Radio OFF)");
}

TEST_F(RadioEventsTest, AReportInBetweenClearsTheAllowance) {
    app.link.reconnect_allowance = 2;
    open_link(false);
    feed(RadioEvent::make_frequency(7000000));
    feed(RadioEvent::make_status("Radio hors tension (veille série active)"));
    EXPECT_FALSE(app.link.link_open);
    EXPECT_FALSE(app.link.reconnect_at.has_value());
}

TEST_F(RadioEventsTest, ClientSleepOnlyMarksTheRadioAsleep) {
    app.link.connection_mode = ConnectionMode::Client;
    open_link(false);
    feed(RadioEvent::make_frequency(7000000));
    commands();
    ASSERT_TRUE(app.link.bridge_active);
    const auto r = feed(RadioEvent::make_status("Radio hors tension (veille série active)"));
    EXPECT_TRUE(r.root);
    EXPECT_TRUE(app.link.link_open);
    EXPECT_FALSE(app.link.radio_alive);
    EXPECT_FALSE(app.link.bridge_active);
    feed(RadioEvent::make_meter(0x02, 1));
    EXPECT_EQ(commands().size(), 30u);

    feed(RadioEvent::make_status("Liaison serveur perdue."));
    EXPECT_FALSE(app.link.link_open);
}

// A client desk that no longer hears the remote radio shows receive, even
// once the transmit off it sends goes unanswered: the radio's last word on
// transmit is no longer its word.
TEST_F(RadioEventsTest, AClientDeskThatNoLongerHearsTheRadioShowsReceive) {
    app.link.connection_mode = ConnectionMode::Client;
    open_link(false);
    feed(RadioEvent::make_frequency(7'000'000));
    commands();
    const RadioCommand key = RadioCommand::flag(K::SetPtt, true);
    edit_radio(app, key, clock.now());
    send_command(app, key);
    const auto keyed = commands();
    ASSERT_EQ(keyed.size(), 1u);
    clock.advance(30ms);
    feed({RadioEvent::make_answered(keyed[0], 1, true), RadioEvent::make_flag(T::Transmit, true)});
    ASSERT_TRUE(app.radio.ptt);

    clock.advance(5s); // the network is cut: the watchdog's word
    feed(RadioEvent::make_status(kStatusPowerOff));
    EXPECT_FALSE(app.radio.ptt);
    const auto off = commands();
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].kind, K::SetPtt);
    clock.advance(kAnswerTime);
    feed(RadioEvent::make_answered(off[0], 2, false));
    EXPECT_FALSE(app.radio.ptt) << "no answer keys the desk again";
    clock.advance(5min);
    drain_radio_events(app, clock.now());
    EXPECT_FALSE(app.radio.ptt);
}

TEST_F(RadioEventsTest, KnobTurnsAndButtons) {
    open_link(true);
    apply_rc28_event(app, knob, rc28_rotate_event(5));
    EXPECT_EQ(app.radio.active().frequency, 14074050u);
    EXPECT_TRUE(commands().empty()); // the frame pushes it
    app.radio.vfo_step = 1000000000000000000ull;
    apply_rc28_event(app, knob, rc28_rotate_event(-30000));
    EXPECT_EQ(app.radio.active().frequency, 30000u);
    apply_rc28_event(app, knob, rc28_rotate_event(30000));
    EXPECT_EQ(app.radio.active().frequency, 74800000u);

    // F1 pressed, then TX pressed while F1 is held: one VFO toggle only.
    apply_rc28_event(app, knob, rc28_buttons_event(false, true, false));
    apply_rc28_event(app, knob, rc28_buttons_event(true, true, false));
    EXPECT_EQ(app.radio.active_vfo, 1);
    EXPECT_TRUE(app.radio.ptt);
    apply_rc28_event(app, knob, rc28_buttons_event(false, false, false));
    apply_rc28_event(app, knob, rc28_buttons_event(false, false, true));
    apply_rc28_event(app, knob, rc28_buttons_event(false, false, true));
    EXPECT_TRUE(app.radio.tuner);
    auto cs = commands();
    ASSERT_EQ(kinds(cs), (std::vector{K::SelectVfo, K::SetPtt, K::SetPtt, K::SetTuner}));
    EXPECT_EQ(cs[0].a, 1);
    EXPECT_TRUE(cs[1].on());
    EXPECT_FALSE(cs[2].on());
}

TEST_F(RadioEventsTest, KnobDrainReadsEverythingWaiting) {
    auto [tx, rx] = plat::unbounded_channel<Rc28Event>();
    auto [stx, srx] = plat::unbounded_channel<Rc28State>();
    app.link.rc28_event_rx = std::move(rx);
    app.link.rc28_state_tx = stx;
    tx.send(rc28_connected_event(true));
    tx.send(rc28_rotate_event(1));
    tx.send(rc28_rotate_event(1));
    drain_rc28(app, knob);
    EXPECT_TRUE(app.link.rc28_connected);
    EXPECT_EQ(app.radio.active().frequency, 14074020u);
    EXPECT_EQ(srx.try_recv(), std::optional<Rc28State>(rc28_make_state(false, true)));
    tx = {};
    drain_rc28(app, knob); // closed reads as empty
}

TEST_F(RadioEventsTest, NoLinkNoDrain) {
    EXPECT_FALSE(drain_radio_events(app, clock.now()).any());
}

} // namespace
} // namespace orvalis::test
