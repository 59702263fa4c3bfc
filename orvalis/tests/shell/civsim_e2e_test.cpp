// The desk's link control and event application against the simulated radio
// on a pseudo-terminal, through the real serial link thread.
#include "../comm/hamlib_peer.hpp"
#include "../comm/socat_pair.hpp"
#include "../core/sim_radio.hpp"
#include "civsim/civsim.hpp"
#include "comm/command_table.hpp"
#include "comm/frames.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/keyer/keyer_sequencer.hpp"
#include "gui/view/view_actions.hpp"
#include "shell_fixture.hpp"

#include <filesystem>
#include <future>
#include <thread>

namespace orvalis::test {
namespace {

class CivsimTest : public ::testing::Test {
protected:
    CivsimTest() {
        auto &s = desk_services();
        s.save_settings = [](const App &) {};
        s.notice = [](std::string_view) {};
    }
    ~CivsimTest() override {
        if (app.link.link_open) disconnect_radio(app);
        reset_desk_services();
    }
    void SetUp() override { ASSERT_TRUE(start_radio(sim, app)); }

    // The frame update's link steps, every 10 ms, until pred holds.
    template <class P> bool pump(P pred, plat::Duration limit = 10s) {
        const auto end = desk_now() + limit;
        while (desk_now() < end) {
            const auto now = desk_now();
            push_frequency(app, now);
            run_scheduled_reconnect(app, shell, {}, now);
            drain_radio_events(app, now);
            reread_held_back_items(app, now);
            if (pred()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Whether want appears in order (not necessarily adjacent) among the
    // frames the radio received.
    bool received_in_order(const std::vector<Bytes> &want) {
        size_t i = 0;
        for (const auto &f : sim.received())
            if (i < want.size() && f.bytes == want[i]) ++i;
        return i == want.size();
    }
    std::vector<Bytes> frames_of(const std::vector<RadioCommand> &cs) {
        std::vector<Bytes> out;
        LinkMemory mem;
        for (const auto &c : cs)
            if (auto f = command_frames(c, mem, 0x94)) {
                out.push_back(f->first);
                if (f->second) out.push_back(*f->second);
            }
        return out;
    }

    // Runs a peer's command while the desk's frames go on, as they do while
    // another program works; what it printed.
    std::string peer_run(HamlibPeer &peer, const std::vector<std::string> &args) {
        auto run = std::async(std::launch::async, [&] { return peer.rigctl(args); });
        pump([&] { return run.wait_for(0s) == std::future_status::ready; }, 90s);
        return run.get();
    }
    // The frames the radio received with this command and data.
    size_t received_with(const Bytes &body) {
        size_t n = 0;
        for (const auto &f : sim.received())
            if (f.bytes.size() >= body.size() + 5 && std::equal(body.begin(), body.end(), f.bytes.begin() + 4)) ++n;
        return n;
    }
    // Connects with the peer's end of the pair as the desk's proxy port and
    // waits until the radio holds the desk's pushed state.
    void connect_with_peer(HamlibPeer &peer) {
        ASSERT_TRUE(peer.make_pair());
        app.link.proxy_port_name = peer.desk_end();
        const auto push = frames_of(state_push_commands(app));
        ASSERT_TRUE(connect_radio(app, {}));
        ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
        ASSERT_TRUE(pump([&] {
            const auto st = sim.state();
            return st.freq_a == app.radio.vfos[0].frequency && st.freq_b == app.radio.vfos[1].frequency;
        }));
        ASSERT_TRUE(peer.start());
    }

    // The radio's own dial turned to `hz`: its report to every controller.
    void dial_to(uint64_t hz) {
        sim.update_state([&](civsim::RadioState &s) { s.freq_a = hz; });
        Bytes report{0xFE, 0xFE, 0x00, 0x94, 0x00};
        const auto bcd = freq_to_bcd(hz);
        report.insert(report.end(), bcd.begin(), bcd.end());
        report.push_back(0xFD);
        sim.inject(report);
    }

    TempCwd cwd;
    civsim::Simulator sim;
    App app;
    ShellState shell;
};

TEST_F(CivsimTest, ConnectPushesTheStateAndKeepsItCurrent) {
    app.radio.vfos[0].frequency = app.link.last_sent_frequency = 7074000;
    app.radio.vfos[1].frequency = 10136000;
    app.radio.vfos[0].mode = Mode::Lsb;
    app.radio.af_gain = 77;
    const auto want = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));
    ASSERT_TRUE(pump([&] { return received_in_order(want); })) << "the 30 commands in order";
    ASSERT_TRUE(pump([&] {
        const auto st = sim.state();
        return st.freq_a == 7074000 && st.freq_b == 10136000 && st.mode_a == 0;
    }));

    // The radio's own changes come back through the polls.
    sim.update_state([](civsim::RadioState &s) { s.freq_a = 3650000; });
    ASSERT_TRUE(pump([&] { return app.radio.active().frequency == 3650000; }));
    EXPECT_EQ(app.link.last_sent_frequency, 3650000u);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "3.650000");

    // Tuning from the desk reaches the radio through the frame's push.
    set_frequency(app, 3700000);
    ASSERT_TRUE(pump([&] { return sim.state().freq_a == 3700000; }));
    app.radio.last_edit = desk_now() - 1s;
    sim.update_state([](civsim::RadioState &s) { s.levels[0x01] = 200; });
    ASSERT_TRUE(pump([&] { return app.radio.af_gain == 200; }));
}

TEST_F(CivsimTest, WatchdogDisconnectsAndTheAllowanceReconnects) {
    app.link.reconnect_allowance = 2;
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));
    EXPECT_EQ(app.link.reconnect_allowance, 0u); // the first report clears it
    app.link.reconnect_allowance = 2;
    sim.set_silent(true);
    ASSERT_TRUE(pump([&] { return !app.link.link_open; }, 20s));
    EXPECT_EQ(app.link.status_text, kStatusReconnecting);
    EXPECT_TRUE(app.link.reconnect_at.has_value());
    sim.set_silent(false);
    ASSERT_TRUE(pump([&] { return app.link.link_open && app.link.radio_alive; }, 20s));
    EXPECT_EQ(app.link.reconnect_allowance, 0u);
}

// Two desks on the radio's one port, as when a second copy is started in the
// same folder: the second names the open error on its bar, once on the
// error stream, and keeps trying; it takes the radio once the first lets
// the port go.
TEST_F(CivsimTest, ASecondDeskOnTheRadiosPortNamesTheOpenErrorAndTakesThePortOnceFree) {
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));

    App second;
    second.link.port_name = app.link.port_name;
    second.radio.last_edit = desk_now() - 10s;
    struct Disconnect {
        App &a;
        ~Disconnect() {
            if (a.link.link_open) disconnect_radio(a);
        }
    } at_end{second};
    const auto both = [&](auto pred, plat::Duration limit) {
        return pump(
            [&] {
                drain_radio_events(second, desk_now());
                return pred();
            },
            limit);
    };
    const std::string refused = "Impossible d'ouvrir le port " + sim.device_path() + " : port déjà utilisé";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(connect_radio(second, {}));
    const bool named = both([&] { return !second.link.port_error.empty(); }, 10s);
    // Two more tries of the port, every 2 s, bring no second line.
    both([] { return false; }, 4500ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "⚠️ " + refused + "\n");
    ASSERT_TRUE(named);
    EXPECT_EQ(root_status_line(second, "", std::nullopt).text, refused);
    EXPECT_TRUE(second.link.link_open);
    EXPECT_TRUE(app.link.radio_alive) << "the first desk keeps its radio";

    disconnect_radio(app);
    ASSERT_TRUE(both([&] { return second.link.radio_alive; }, 20s));
    EXPECT_EQ(root_status_line(second, "", std::nullopt).text,
              "ONLINE (Icom IC-7300 : " + sim.device_path() + " @ 115200 bauds)");
}

TEST_F(CivsimTest, PowerButtons) {
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
    bar_power_off(app);
    EXPECT_FALSE(app.link.link_open);
    ASSERT_TRUE(pump([&] { return !sim.state().powered; }));

    bar_power_on(app, shell, {});
    EXPECT_EQ(app.link.reconnect_allowance, 2u);
    ASSERT_TRUE(pump([&] { return sim.state().powered && app.link.radio_alive; }, 20s));
    EXPECT_EQ(app.link.reconnect_allowance, 0u);
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text,
              "ONLINE (Icom IC-7300 : " + sim.device_path() + " @ 115200 bauds)");
}

TEST_F(CivsimTest, DisconnectWhileTransmittingUnkeysTheRadio) {
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));
    // As a transmit control does: the stamp keeps a report polled before the
    // radio keys from clearing ptt again.
    app.radio.last_edit = desk_now();
    app.radio.ptt = true;
    send_command(app, RadioCommand::flag(RadioCommandKind::SetPtt, true));
    ASSERT_TRUE(pump([&] { return sim.state().tx; }));
    disconnect_radio(app);
    EXPECT_FALSE(app.radio.ptt);
    const auto until = desk_now() + 3s;
    while (sim.state().tx && desk_now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(sim.state().tx);
}

// Another CAT program on a proxy port: what it sets reaches the radio and
// the desk's windows show it.
TEST_F(CivsimTest, ProxyPeerSetsShowOnTheDesk) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    ASSERT_TRUE(peer.make_pair());
    app.link.proxy_port_name = peer.desk_end();
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));

    EXPECT_EQ(peer.rigctl({"F", "14070000", "M", "PKTUSB", "2400", "L", "AF", "0.5"}), "");
    EXPECT_TRUE(pump(
        [&] {
            const auto &r = app.radio;
            return r.active().frequency == 14'070'000 && r.active().mode == Mode::Usb && r.active().is_data_mode &&
                   r.af_gain == 127;
        },
        60s));
    const auto st = sim.state();
    EXPECT_TRUE(st.freq_a == 14'070'000 && st.mode_a == 1 && st.data_a && st.levels.at(0x01) == 127);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "14.070000");

    // The link stops its poll cycle while the radio transmits: transmit last.
    EXPECT_EQ(peer.rigctl({"T", "1"}), "");
    EXPECT_TRUE(pump([&] { return app.radio.ptt && sim.state().tx; }, 60s));
    EXPECT_EQ(peer.rigctl({"T", "0"}), "");
    EXPECT_TRUE(pump([&] { return !app.radio.ptt && !sim.state().tx; }, 60s));
}

// A CAT program that flips VFOs through a proxy port, at several spacings
// around the desk's 03 and 04 polls, leaves the radio's two VFOs as it
// wrote them: the desk writes no frequency of its own.
TEST_F(CivsimTest, APeerFlippingVfosLeavesTheRadioAsItWroteIt) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctld);
    app.radio.vfos[1].frequency = 14'117'050;
    connect_with_peer(peer);
    sim.clear_received();
    ASSERT_EQ(peer_run(peer, {"V", "VFOA", "F", "7080000", "V", "VFOB", "F", "10140000", "V", "VFOA"}), "");
    ASSERT_TRUE(pump([&] {
        const auto st = sim.state();
        return st.freq_a == 7'080'000 && st.freq_b == 10'140'000 && !st.vfo_b;
    }));
    EXPECT_EQ(received_with({0x05}), 2u) << "the peer's two frequencies";

    // Each round flips to B some time after the link's frequency poll and
    // back to A some time later: before and after the mode poll that
    // follows it, and across the next cycle.
    const struct {
        plat::Duration after_poll, on_b;
    } rounds[] = {{0ms, 0ms}, {250ms, 300ms}, {600ms, 900ms}, {100ms, 6000ms}};
    for (const auto &r : rounds) {
        SCOPED_TRACE(std::to_string(r.after_poll.count()) + " ms after the poll, " + std::to_string(r.on_b.count()) +
                     " ms on B");
        sim.clear_received();
        ASSERT_TRUE(pump([&] { return received_with({0x03}) > 0; }));
        pump([] { return false; }, r.after_poll);
        EXPECT_EQ(peer_run(peer, {"V", "VFOB"}), "");
        pump([] { return false; }, r.on_b);
        EXPECT_EQ(peer_run(peer, {"V", "VFOA"}), "");
        EXPECT_EQ(received_with({0x05}), 0u);
    }
    // Two poll cycles more: the desk takes in both VFOs and still writes nothing.
    sim.clear_received();
    for (int polls = 0; polls < 2; ++polls) {
        ASSERT_TRUE(pump([&] { return received_with({0x0F}) > static_cast<size_t>(polls); }));
    }
    ASSERT_TRUE(pump([&] { return app.radio.active_vfo == 0 && app.radio.active().frequency == 7'080'000; }));
    const auto st = sim.state();
    EXPECT_EQ(st.freq_a, 7'080'000u);
    EXPECT_EQ(st.freq_b, 10'140'000u);
    EXPECT_FALSE(st.vfo_b);
    EXPECT_EQ(received_with({0x05}), 0u);
    EXPECT_EQ(peer_run(peer, {"f"}), "7080000\n");
}

// What the radio holds of its two VFOs and the selected one.
struct Vfos {
    uint64_t freq_a, freq_b;
    uint8_t mode_a, filter_a, mode_b, filter_b;
    bool data_a, data_b, vfo_b;
    friend bool operator==(const Vfos &, const Vfos &) = default;
    friend std::ostream &operator<<(std::ostream &o, const Vfos &v) {
        return o << "A " << v.freq_a << " " << int(v.mode_a) << (v.data_a ? "-D" : "") << " FIL" << int(v.filter_a)
                 << ", B " << v.freq_b << " " << int(v.mode_b) << (v.data_b ? "-D" : "") << " FIL" << int(v.filter_b)
                 << (v.vfo_b ? ", on B" : ", on A");
    }
};
Vfos vfos_of(const civsim::RadioState &s) {
    return {s.freq_a, s.freq_b, s.mode_a, s.filter_a, s.mode_b, s.filter_b, s.data_a, s.data_b, s.vfo_b};
}

// The reported case: a CAT program flips the VFOs with sets between, and a
// disconnect and connect then wrote stale values into the radio. The desk
// shows what the peer wrote, and its push writes back exactly what the radio
// held: no frequency or data mode of its own.
TEST_F(CivsimTest, APeersFlipsSurviveADisconnectAndConnect) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    app.radio.vfos[0] = {14'074'000, Mode::Usb, 1, true}; // USB-D, as a digital-mode program leaves it
    app.radio.vfos[1] = {7'074'000, Mode::Usb, 2, false};
    connect_with_peer(peer);
    ASSERT_TRUE(pump([&] { return sim.state().data_a && sim.state().filter_b == 2; }));

    ASSERT_EQ(peer_run(peer, {"V", "VFOB", "F", "10120000", "V", "VFOA", "F", "7040000"}), "");
    const Vfos held{7'040'000, 10'120'000, 1, 1, 1, 2, true, false, false};
    ASSERT_TRUE(pump([&] { return vfos_of(sim.state()) == held; })) << vfos_of(sim.state());
    const auto &r = app.radio;
    ASSERT_TRUE(pump([&] { return r.vfos[0].frequency == 7'040'000 && r.vfos[1].frequency == 10'120'000; }));
    pump([] { return false; }, 3s); // the polls go on: the desk keeps them
    EXPECT_EQ(r.vfos[0], (VfoValues{7'040'000, Mode::Usb, 1, true}));
    EXPECT_EQ(r.vfos[1], (VfoValues{10'120'000, Mode::Usb, 2, false}));
    EXPECT_FALSE(r.vfo_b());

    disconnect_radio(app);
    sim.clear_received();
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
    pump([] { return false; }, 2s);
    EXPECT_EQ(vfos_of(sim.state()), held);
    for (const auto &f : sim.received()) {
        const Bytes body(f.bytes.begin() + 4, f.bytes.end() - 1);
        if (body[0] == 0x05) {
            const uint64_t hz = bcd_to_freq(std::span<const uint8_t, 5>(body.data() + 1, 5));
            EXPECT_TRUE(hz == 7'040'000 || hz == 10'120'000) << hz;
        }
    }
    EXPECT_EQ(received_with({0x1A, 0x06, 0x01, 0x01}), 1u) << "A's data mode, as the radio held it";
    EXPECT_EQ(received_with({0x1A, 0x06, 0x00, 0x00}), 1u) << "B's";
    EXPECT_EQ(received_with({0x1C, 0x00, 0x01}), 0u);
}

// Transmit clicked, or a beacon loop started, while the radio is not linked:
// nothing is kept, and the connect keys nothing.
TEST_F(CivsimTest, NothingClickedOfflineKeysTheRadioAtTheConnect) {
    toggle_ptt_button(app);
    EXPECT_FALSE(app.radio.ptt);
    start_keyer_loop(app);
    EXPECT_FALSE(app.keyer.running);
    EXPECT_EQ(app.keyer.status, "Radio non connectée : la balise n'émet qu'avec la radio en ligne.");
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
    pump([] { return false; }, 1s);
    EXPECT_EQ(received_with({0x1C, 0x00, 0x01}), 0u);
    EXPECT_EQ(received_with({0x1C, 0x00, 0x00}), 1u) << "the push ends in receive";
    EXPECT_FALSE(sim.state().tx);
    EXPECT_FALSE(app.radio.ptt);
}

// The beacon's data mode goes with the filter the radio reported, not with
// the last one the desk sent.
TEST_F(CivsimTest, TheKeyersDataModeKeepsTheRadiosFilter) {
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
    sim.update_state([](civsim::RadioState &s) { s.filter_a = 2; }); // FIL2 on the radio's panel
    ASSERT_TRUE(pump([&] { return app.radio.active().filter == 2; }));
    sim.clear_received();
    app.keyer.memories[0].duration = 1.0f;
    start_keyer_loop(app);
    ASSERT_TRUE(keyer_step(app, desk_now()));
    ASSERT_TRUE(pump([&] { return sim.state().tx; }));
    EXPECT_EQ(received_with({0x1A, 0x06, 0x01, 0x02}), 1u);
    EXPECT_EQ(received_with({0x1A, 0x06, 0x01, 0x01}), 0u);
    EXPECT_EQ(sim.state().filter_a, 2);
    stop_keyer_loop(app, desk_now());
    ASSERT_TRUE(pump([&] { return !sim.state().tx && !sim.state().data_a; }));
}

// A digital-mode program working split sets the other VFO with 25 01: the
// radio takes it, split stays on, and the desk shows it.
TEST_F(CivsimTest, APeersSplitFrequencyReachesTheOtherVfo) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    connect_with_peer(peer);
    EXPECT_EQ(peer_run(peer, {"S", "1", "VFOB"}), "");
    ASSERT_TRUE(pump([&] { return sim.state().split; }, 30s));
    EXPECT_EQ(peer_run(peer, {"I", "7076000"}), "");
    ASSERT_TRUE(pump([&] { return sim.state().freq_b == 7'076'000; }, 30s));
    EXPECT_TRUE(pump([&] { return app.radio.vfos[1].frequency == 7'076'000; }));
    EXPECT_EQ(peer_run(peer, {"i"}), "7076000\n");
    pump([] { return false; }, 1s);
    EXPECT_TRUE(sim.state().split);
    EXPECT_TRUE(app.radio.split_active);
    EXPECT_EQ(sim.state().freq_a, 14'074'000u);
    EXPECT_FALSE(sim.state().vfo_b);
}

// In transmit the S-meter reads its minimum, as the radio reads it, through
// the desk and in its metering window.
TEST_F(CivsimTest, TheSMeterReadsTheMinimumInTransmit) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    sim.update_state([](civsim::RadioState &s) { s.meters[0x02] = 120; }); // S9
    connect_with_peer(peer);
    ASSERT_TRUE(pump([&] { return app.radio.meter(kMeterS) == 120; }));
    EXPECT_EQ(peer_run(peer, {"l", "STRENGTH"}), "0\n");
    EXPECT_EQ(peer_run(peer, {"T", "1"}), "");
    ASSERT_TRUE(pump([&] { return sim.state().tx && app.radio.ptt; }, 30s));
    EXPECT_EQ(peer_run(peer, {"l", "STRENGTH"}), "-54\n");
    EXPECT_EQ(app.radio.meter(kMeterS), 0);
    EXPECT_EQ(peer_run(peer, {"T", "0"}), "");
    ASSERT_TRUE(pump([&] { return !sim.state().tx && app.radio.meter(kMeterS) == 120; }, 30s));
}

// "A / B" in the desk exchanges the radio's two VFOs: both frequencies are
// still there, and the desk shows them, before and after the polls.
TEST_F(CivsimTest, SwapInTheDeskExchangesTheRadiosVfos) {
    app.radio.vfos[0].frequency = app.link.last_sent_frequency = 14'127'050;
    app.radio.vfos[1].frequency = 14'117'050;
    app.radio.vfos[1].mode = Mode::Cw;
    const auto push = frames_of(state_push_commands(app));
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
    ASSERT_TRUE(pump([&] { return sim.state().freq_b == 14'117'050 && sim.state().mode_b == 3; }));
    // The first report came from before the push: the next poll brings A back.
    sim.clear_received();
    ASSERT_TRUE(pump([&] { return received_with({0x03}) > 0 && app.radio.active().frequency == 14'127'050; }));
    sim.clear_received();

    swap_vfo(app);
    auto exchanged = [&] {
        const auto st = sim.state();
        return st.freq_a == 14'117'050 && st.freq_b == 14'127'050 && st.mode_a == 3 && !st.vfo_b;
    };
    auto desk_shows = [&] {
        const auto &r = app.radio;
        return r.active_vfo == 0 && r.active().frequency == 14'117'050 && r.vfos[0].frequency == 14'117'050 &&
               r.vfos[1].frequency == 14'127'050 && r.active().mode == Mode::Cw &&
               frequency_mhz_text(r.active().frequency) == "14.117050";
    };
    EXPECT_TRUE(desk_shows()) << "at once";
    ASSERT_TRUE(pump(exchanged));
    for (int polls = 0; polls < 2; ++polls) {
        ASSERT_TRUE(pump([&] { return received_with({0x03}) > static_cast<size_t>(polls); }));
    }
    ASSERT_TRUE(pump([&] { return received_with({0x07}) > 0; }));
    pump([] { return false; }, 300ms);
    EXPECT_TRUE(exchanged());
    EXPECT_TRUE(desk_shows());
    EXPECT_EQ(received_with({0x05}), 0u);
    EXPECT_EQ(received_with({0x07, 0xB0}), 1u);
}

// Hamlib's rigctl through the desk reads what the radio holds: the split
// frequency of VFO B, the power meter in receive, and an error for a switch
// the desk cannot set.
TEST_F(CivsimTest, RigctlThroughTheDeskReadsTheTruth) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    app.radio.vfos[1].frequency = 10'136'000;
    connect_with_peer(peer);

    EXPECT_EQ(peer_run(peer, {"S", "1", "VFOB"}), "");
    ASSERT_TRUE(pump([&] { return sim.state().split; }, 30s));
    EXPECT_EQ(peer_run(peer, {"i"}), "10136000\n");
    EXPECT_EQ(peer_run(peer, {"s"}), "1\nVFOB\n");

    EXPECT_EQ(peer_run(peer, {"T", "1"}), "");
    ASSERT_TRUE(pump([&] { return sim.state().tx && app.radio.ptt && app.radio.meter(kMeterPo) > 0; }, 30s));
    EXPECT_EQ(peer_run(peer, {"T", "0"}), "");
    EXPECT_EQ(peer_run(peer, {"l", "RFPOWER_METER"}), "0.000000\n");
    EXPECT_TRUE(pump([&] { return !sim.state().tx && !app.radio.ptt && app.radio.meter(kMeterPo) == 0; }, 30s))
        << "the desk's meter reads 0 in receive too";

    const std::string comp = peer_run(peer, {"U", "COMP", "1"});
    EXPECT_NE(comp.find("rejected"), std::string::npos) << comp;
    EXPECT_EQ(received_with({0x16, 0x44}), 0u);
    const auto st = sim.state();
    EXPECT_EQ(st.freq_a, 14'074'000u);
    EXPECT_EQ(st.freq_b, 10'136'000u);
    EXPECT_FALSE(st.vfo_b);

    // Its own exchange, read back at once and after the link wrote it.
    EXPECT_EQ(peer_run(peer, {"G", "XCHG", "f", "i"}), "10136000\n14074000\n");
    ASSERT_TRUE(pump([&] { return sim.state().freq_a == 10'136'000 && sim.state().freq_b == 14'074'000; }, 30s));
    EXPECT_EQ(peer_run(peer, {"f", "i"}), "10136000\n14074000\n");
}

bool rejected(const std::string &rigctl_out) {
    return rigctl_out.find("rejected") != std::string::npos;
}
// rigctl's word for a command that failed, refused or unanswered.
bool failed(const std::string &rigctl_out) {
    return rigctl_out.find(": error") != std::string::npos;
}

// A peer's set is answered as the radio answered it: refused, it is an error
// to the peer, and neither the peer's next read nor the desk shows the
// refused value; a radio that answers late is still heard.
TEST_F(CivsimTest, APeersSetIsAnsweredAsTheRadioAnsweredIt) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    app.radio.vfos[1].frequency = 14'117'050; // rigctl's start-up ends on VFO A only when they differ
    connect_with_peer(peer);
    const uint64_t held = sim.state().freq_a;
    ASSERT_NE(held, 7'100'000u);

    sim.set_fa(0x05, true);
    const std::string out = peer_run(peer, {"F", "7100000"});
    EXPECT_TRUE(rejected(out)) << out;
    EXPECT_GE(received_with({0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), 1u) << "the radio was asked";
    EXPECT_TRUE(pump([&] { return app.radio.active().frequency == held; }, 300ms))
        << "the desk shows " << app.radio.active().frequency;
    EXPECT_EQ(peer_run(peer, {"f"}), std::to_string(held) + "\n");
    EXPECT_EQ(sim.state().freq_a, held);

    sim.set_fa(0x05, false);
    sim.set_reply_delay_ms(200);
    EXPECT_EQ(peer_run(peer, {"F", "7100000"}), "");
    EXPECT_EQ(sim.state().freq_a, 7'100'000u);
    EXPECT_TRUE(pump([&] { return app.radio.active().frequency == 7'100'000; }, 3s));
    EXPECT_EQ(peer_run(peer, {"f"}), "7100000\n");
}

// With no radio to take it, a peer's transmit fails and never reads back as
// transmit, and it does not wait to key the radio once one answers.
TEST_F(CivsimTest, NoPeerKeysARadioThatCannotAnswer) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    const Bytes key_on{0x1C, 0x00, 0x01};
    auto not_transmitting = [](const std::string &out) { return out == "0\n" || failed(out); };
    {
        SCOPED_TRACE("no radio port yet");
        HamlibPeer peer(HamlibVia::Rigctl);
        ASSERT_TRUE(peer.make_pair());
        const std::string later = (std::filesystem::current_path() / "radio").string();
        app.link.port_name = later; // appears once the test links it to the radio
        app.link.proxy_port_name = peer.desk_end();
        ASSERT_TRUE(connect_radio(app, {}));
        const std::string out = peer_run(peer, {"T", "1"});
        EXPECT_TRUE(rejected(out)) << out;
        const std::string t = peer_run(peer, {"t"});
        EXPECT_TRUE(not_transmitting(t)) << t;
        std::filesystem::create_symlink(sim.device_path(), later);
        ASSERT_TRUE(pump([&] { return app.link.radio_alive; }, 20s));
        pump([] { return false; }, 1500ms);
        EXPECT_EQ(received_with(key_on), 0u);
        EXPECT_FALSE(sim.state().tx);
        disconnect_radio(app);
        app.link.port_name = sim.device_path();
    }
    {
        SCOPED_TRACE("a transmit lost on the line");
        HamlibPeer peer(HamlibVia::Rigctl);
        connect_with_peer(peer);
        sim.add_handler([](const Bytes &body, civsim::RadioState &) -> std::optional<Bytes> {
            if (body == Bytes{0x1C, 0x00, 0x01}) return Bytes{}; // never reached the radio: no answer
            return std::nullopt;
        });
        const std::string out = peer_run(peer, {"T", "1"});
        EXPECT_TRUE(rejected(out)) << out;
        EXPECT_EQ(peer_run(peer, {"t"}), "0\n");
        EXPECT_GE(received_with(key_on), 1u);
        EXPECT_FALSE(sim.state().tx);
        EXPECT_FALSE(app.radio.ptt);
        disconnect_radio(app);
    }
    {
        SCOPED_TRACE("a radio that fell silent");
        HamlibPeer peer(HamlibVia::Rigctl);
        connect_with_peer(peer);
        sim.set_silent(true);
        const std::string out = peer_run(peer, {"T", "1"});
        EXPECT_TRUE(failed(out)) << out;
        const std::string t = peer_run(peer, {"t"});
        EXPECT_TRUE(not_transmitting(t)) << t;
        EXPECT_FALSE(app.radio.ptt);
        // The radio back, and the desk with it: what the peer asked meanwhile stays undone.
        ASSERT_TRUE(pump([&] { return !radio_answers(app); }, 20s));
        const size_t written = received_with(key_on);
        sim.set_silent(false);
        if (!app.link.link_open && !app.link.reconnect_at) {
            ASSERT_TRUE(connect_radio(app, {}));
        }
        ASSERT_TRUE(pump([&] { return radio_answers(app); }, 30s));
        pump([] { return false; }, 1500ms);
        EXPECT_EQ(received_with(key_on), written);
        EXPECT_FALSE(sim.state().tx);
        EXPECT_FALSE(app.radio.ptt);
    }
}

// Requests a CAT program left in its port while no desk read it are from a
// program that gave up: none reaches the radio, at a connect or when the
// port comes back after a loss, the desk's picture of the radio current.
TEST_F(CivsimTest, WhatWaitedInAProxyPortNeverReachesTheRadio) {
    // The desk opens its proxy port through a link the test points at one
    // pair, then at another, once the stale requests wait in it.
    const std::string port = (std::filesystem::current_path() / "proxy").string();
    auto point_at = [&](const SocatPair &pair) {
        std::error_code ec;
        std::filesystem::remove(port, ec);
        std::filesystem::create_symlink(std::filesystem::read_symlink(pair.a()), port);
    };
    const Bytes key_on{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
    const Bytes tune{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x65, 0x03, 0x00, 0xFD}; // 3.650 MHz
    Bytes stale = key_on;
    stale.insert(stale.end(), tune.begin(), tune.end());
    auto nothing_stale_reached_the_radio = [&] {
        pump([] { return false; }, 1500ms);
        EXPECT_EQ(received_with({0x1C, 0x00, 0x01}), 0u);
        EXPECT_EQ(received_with({0x05, 0x00, 0x00, 0x65, 0x03, 0x00}), 0u);
        EXPECT_FALSE(sim.state().tx);
        EXPECT_NE(sim.state().freq_a, 3'650'000u);
    };

    auto first = std::make_unique<SocatPair>("desk-1", "peer-1");
    ASSERT_TRUE(first->make());
    {
        PairPeer peer(first->b());
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(peer.send(stale), stale.size());
    }
    std::this_thread::sleep_for(300ms);
    point_at(*first);
    app.link.proxy_port_name = port;
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));
    {
        SCOPED_TRACE("at the connect");
        nothing_stale_reached_the_radio();
    }

    first.reset(); // the port goes: the desk tries it again every second
    std::filesystem::remove(port);
    pump([] { return false; }, 1500ms);
    SocatPair second("desk-2", "peer-2");
    ASSERT_TRUE(second.make());
    PairPeer peer(second.b());
    ASSERT_TRUE(peer.ok());
    ASSERT_EQ(peer.send(stale), stale.size());
    std::this_thread::sleep_for(300ms);
    point_at(second);
    {
        SCOPED_TRACE("when the port comes back");
        nothing_stale_reached_the_radio();
        // The port answers again: what the peer asks now is carried out.
        const Bytes read_frequency{0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
        (void)peer.drain();
        ASSERT_EQ(peer.send(read_frequency), read_frequency.size());
        const Bytes answer = peer.read_for(2000, 11);
        ASSERT_GE(answer.size(), 5u);
        EXPECT_EQ(answer[4], 0x03);
    }
}

// The polls ask nothing that changes the radio: a memory channel the
// operator chose on the front panel stays chosen.
TEST_F(CivsimTest, ThePollsLeaveTheRadiosMemoryChannelChosen) {
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive; }));
    sim.update_state([](civsim::RadioState &s) { s.memory_mode = true; });
    sim.clear_received();
    for (int polls = 0; polls < 2; ++polls)
        ASSERT_TRUE(pump([&] { return received_with({0x0F}) > static_cast<size_t>(polls); }));
    const Bytes bare_07{0xFE, 0xFE, 0x94, 0xE0, 0x07, 0xFD};
    size_t sent = 0;
    for (const auto &f : sim.received())
        if (f.bytes == bare_07) ++sent;
    EXPECT_EQ(sent, 0u);
    EXPECT_TRUE(sim.state().memory_mode);
}

// The radio's own dial turned just after a desk edit, within its guard,
// shows soon after the guard ends, not at the next frequency poll.
TEST_F(CivsimTest, TheDeskFollowsTheRadiosDialRightAfterAnEdit) {
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_TRUE(pump([&] { return app.link.radio_alive && sim.state().freq_a == app.radio.active().frequency; }));
    for (const uint64_t dial : {7'180'000u, 7'190'000u}) {
        SCOPED_TRACE(dial);
        pump([] { return false; }, 1s);
        const uint64_t edit = dial - 70'000;
        set_frequency(app, edit);
        const auto edited = desk_now();
        ASSERT_TRUE(pump([&] { return sim.state().freq_a == edit; }, 3s));
        ASSERT_LT(desk_now() - edited, kEditGuard) << "the dial turns within the edit's guard";
        dial_to(dial);
        EXPECT_TRUE(pump([&] { return app.radio.active().frequency == dial; }, 1s))
            << "the desk shows " << app.radio.active().frequency;
        EXPECT_EQ(sim.state().freq_a, dial) << "nothing undid the dial";
    }
}

// FE FE 94 E0 <body> FD: a CAT program's request to the radio.
Bytes request(std::span<const uint8_t> body) {
    return build_civ_frame(0x94, body[0], std::nullopt, body.subspan(1));
}
Bytes answer(std::initializer_list<uint8_t> body) {
    return build_reply_frame(0x94, std::span(body.begin(), body.size()));
}
Bytes frequency_answer(uint64_t hz) {
    Bytes body{0x03};
    const auto bcd = freq_to_bcd(hz);
    body.insert(body.end(), bcd.begin(), bcd.end());
    return build_reply_frame(0x94, body);
}

class CivsimPeerTest : public CivsimTest {
protected:
    // Connects with the desk ends of `pairs` as its proxy ports, once the
    // radio holds the desk's pushed state.
    void connect_with(const std::vector<SocatPair *> &pairs) {
        std::string list;
        for (auto *p : pairs) {
            ASSERT_TRUE(p->make());
            list += (list.empty() ? "" : ";") + p->a();
        }
        app.link.proxy_port_name = list;
        const auto push = frames_of(state_push_commands(app));
        ASSERT_TRUE(connect_radio(app, {}));
        ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
        pump([] { return false; }, 1s);
    }
    // The peer's answer, while the desk's frames go on.
    std::optional<Bytes> asked(CatProgram &peer, std::vector<uint8_t> body) {
        auto run = std::async(std::launch::async, [&] { return peer.ask(request(body)); });
        pump([&] { return run.wait_for(0s) == std::future_status::ready; }, 10s);
        return run.get();
    }

    // A CAT program on a proxy port, the radio refusing every frequency set,
    // the connect's push of them among them: the radio's VFO B stays
    // 7.074 MHz, which it never tells. The program's VFO operation `op` (07
    // 01 or 07 B0) leaves 7.074 MHz selected on the radio, 14.074 MHz on the
    // other VFO.
    void other_vfo_reads_what_the_radio_said(uint8_t op) {
        const Bytes fa = answer({0xFA});
        const auto sel = [](uint8_t sub, uint64_t hz) {
            Bytes body{0x25, sub};
            const auto bcd = freq_to_bcd(hz);
            body.insert(body.end(), bcd.begin(), bcd.end());
            return build_reply_frame(0x94, body);
        };
        sim.set_fa(0x05, true);
        SocatPair pair("desk", "app");
        connect_with({&pair});
        CatProgram peer(pair.b());
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(sim.state().freq_b, 7'074'000u);
        ASSERT_NE(app.radio.vfos[1].frequency, 7'074'000u) << "the desk holds another VFO B";

        EXPECT_EQ(asked(peer, {0x25, 0x01}), fa) << "the radio never told of VFO B";
        EXPECT_EQ(asked(peer, {0x26, 0x01}), answer({0x26, 0x01, 0x01, 0x00, 0x01})) << "the mode it took for B";
        EXPECT_EQ(asked(peer, {0x25, 0x00}), sel(0x00, 14'074'000));
        EXPECT_EQ(vfo_line(app, 1), (VfoLine{"--.---.--- MHz", "[USB / FIL1]"})) << "the desk's VFO B line";

        ASSERT_EQ(asked(peer, {0x07, op}), answer({0xFB}));
        // Refused until the radio tells, then what it told.
        bool told = false;
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (!told && std::chrono::steady_clock::now() < end) {
            const auto got = asked(peer, {0x25, 0x00});
            told = got == sel(0x00, 7'074'000);
            if (!told) {
                ASSERT_EQ(got, fa) << "the selected VFO read something the radio did not tell";
                pump([] { return false; }, 50ms);
            }
        }
        ASSERT_TRUE(told) << "the radio was never asked";
        EXPECT_EQ(asked(peer, {0x03}), frequency_answer(7'074'000));
        EXPECT_EQ(asked(peer, {0x25, 0x01}), sel(0x01, 14'074'000));

        const uint8_t selected = sim.state().vfo_b ? 1 : 0;
        ASSERT_TRUE(pump([&] { return app.radio.active_vfo == selected && app.radio.active().frequency == 7'074'000; }));
        EXPECT_EQ(vfo_line(app, selected).frequency, "07.074.000 MHz");
        EXPECT_EQ(vfo_line(app, 1 - selected).frequency, "14.074.000 MHz");

        // Connected again, the radio's word of the last link no longer counts.
        disconnect_radio(app);
        const auto push = frames_of(state_push_commands(app));
        ASSERT_TRUE(connect_radio(app, {}));
        ASSERT_TRUE(pump([&] { return app.link.radio_alive && received_in_order(push); }));
        const uint8_t other = app.radio.vfo_b() ? 0 : 1;
        EXPECT_EQ(vfo_line(app, other).frequency, "--.---.--- MHz");
    }
};

// flrig's reads of the other VFO, and of the selected one after it selected
// B or exchanged the VFOs, tell only what the radio said.
TEST_F(CivsimPeerTest, AfterASelectTheSelectedVfoReadsWhatTheRadioTellsNext) {
    other_vfo_reads_what_the_radio_said(0x01);
}
TEST_F(CivsimPeerTest, AfterAnExchangeTheSelectedVfoReadsWhatTheRadioTellsNext) {
    other_vfo_reads_what_the_radio_said(0xB0);
}

// A radio that answers late: a verdict within the second a CAT program
// waits comes through, and a later one settles only the set it answers, so
// that no refused set is told taken and no read tells of it.
TEST_F(CivsimPeerTest, ALateRadioSettlesOnlyWhatItAnswers) {
    SocatPair pair("desk", "app");
    connect_with({&pair});
    CatProgram peer(pair.b());
    ASSERT_TRUE(peer.ok());
    const uint64_t held = sim.state().freq_a;
    ASSERT_NE(held, 7'100'000u);
    sim.set_fa(0x05, true);
    sim.set_fa(0x1C, true);
    const Bytes fb = answer({0xFB}), fa = answer({0xFA});
    for (const int delay : {900, 1300}) {
        SCOPED_TRACE(delay);
        sim.set_reply_delay_ms(delay);
        pump([] { return false; }, 2s);
        const uint8_t mode = delay == 900 ? 0x03 : 0x02; // CW, then AM
        EXPECT_EQ(asked(peer, {0x06, mode, 0x01}), delay == 900 ? fb : fa) << "taken by the radio";
        EXPECT_EQ(asked(peer, {0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), fa);
        EXPECT_EQ(asked(peer, {0x1C, 0x00, 0x01}), fa);
        EXPECT_EQ(asked(peer, {0x1C, 0x00}), answer({0x1C, 0x00, 0x00}));
        pump([] { return false; }, 2s);
        EXPECT_EQ(asked(peer, {0x03}), frequency_answer(held)) << "the refused frequency is never told";
        EXPECT_EQ(asked(peer, {0x04}), answer({0x04, mode, 0x01})) << "the radio took the mode";
        const auto st = sim.state();
        EXPECT_EQ(st.mode_a, mode);
        EXPECT_EQ(st.freq_a, held);
        EXPECT_FALSE(st.tx);
    }
}

// Two CAT programs on two ports: what one sets and the radio refuses never
// shows in the other's reads, which tell what the radio said.
TEST_F(CivsimPeerTest, AnotherProgramsRefusedSetNeverShowsInAPortsReads) {
    SocatPair setter_pair("desk-a", "app-a"), reader_pair("desk-b", "app-b");
    connect_with({&setter_pair, &reader_pair});
    CatProgram setter(setter_pair.b()), reader(reader_pair.b());
    ASSERT_TRUE(setter.ok() && reader.ok());
    const uint64_t held = sim.state().freq_a;
    sim.set_reply_delay_ms(150);
    sim.set_fa(0x05, true);
    std::atomic<bool> done{false};
    auto sets = std::async(std::launch::async, [&] {
        size_t refused = 0;
        for (uint64_t i = 1; i <= 20; ++i) {
            const auto bcd = freq_to_bcd(7'100'000 + i * 1000);
            if (setter.ask(request(std::vector<uint8_t>{0x05, bcd[0], bcd[1], bcd[2], bcd[3], bcd[4]})) == answer({0xFA}))
                ++refused;
        }
        done = true;
        return refused;
    });
    auto reads = std::async(std::launch::async, [&] {
        std::vector<std::optional<Bytes>> got;
        while (!done)
            got.push_back(reader.ask(request(std::vector<uint8_t>{0x03})));
        return got;
    });
    pump([&] { return done.load(); }, 60s);
    EXPECT_EQ(sets.get(), 20u);
    const auto got = reads.get();
    EXPECT_GE(got.size(), 10u);
    for (const auto &r : got)
        EXPECT_EQ(r, frequency_answer(held));
}

// A radio that never answered (switched off): nothing a read would give
// comes from the radio, so every read is refused.
TEST_F(CivsimPeerTest, ARadioThatNeverAnsweredIsReadAsNothing) {
    SocatPair pair("desk", "app");
    ASSERT_TRUE(pair.make());
    sim.set_silent(true);
    app.link.proxy_port_name = pair.a();
    ASSERT_TRUE(connect_radio(app, {}));
    pump([] { return false; }, 3s);
    ASSERT_FALSE(app.link.radio_alive);
    CatProgram peer(pair.b());
    ASSERT_TRUE(peer.ok());
    for (const auto &read : std::vector<std::vector<uint8_t>>{
             {0x03}, {0x04}, {0x25, 0x00}, {0x26, 0x00}, {0x0F}, {0x1C, 0x00}, {0x14, 0x01}}) {
        SCOPED_TRACE(testing::PrintToString(read));
        EXPECT_EQ(asked(peer, read), answer({0xFA}));
    }
}

// A mode-with-data set whose mode the radio refuses leaves the radio as it
// was: the data part never goes.
TEST_F(CivsimTest, AModeWithDataTheRadioRefusesLeavesTheRadioAsItWas) {
    if (!HamlibPeer::installed()) GTEST_SKIP() << "rigctl is missing: scripts/setup.sh installs libhamlib-utils";
    HamlibPeer peer(HamlibVia::Rigctl);
    connect_with_peer(peer);
    const auto before = sim.state();
    ASSERT_FALSE(before.data_a);
    sim.set_fa(0x06, true);
    const std::string out = peer_run(peer, {"M", "PKTUSB", "0"});
    EXPECT_TRUE(rejected(out)) << out;
    const auto st = sim.state();
    EXPECT_FALSE(st.data_a) << "the radio is left in data mode";
    EXPECT_EQ(st.mode_a, before.mode_a);
    EXPECT_EQ(received_with({0x1A, 0x06, 0x01}), 0u) << "the data part went";
}

// The radio's dial moves just after a CAT program's set: the link reads it
// again once the guards are over, by itself, so that the desk follows the
// dial with no frame of its own asking, and the program reads the dial.
TEST_F(CivsimPeerTest, TheDeskFollowsTheDialAfterAProgramsSetWithoutAFrameAsking) {
    SocatPair pair("desk", "app");
    connect_with({&pair});
    CatProgram peer(pair.b());
    ASSERT_TRUE(peer.ok());
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        pump([] { return false; }, std::chrono::milliseconds(300 + 170 * trial)); // at another point of the polls
        ASSERT_EQ(asked(peer, {0x05, 0x00, 0x00, 0x10, 0x07, 0x00}), answer({0xFB}));
        const auto set_at = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(150ms);
        const uint64_t dial = 7'180'000 + trial * 1000;
        for (uint64_t hz : {dial - 2000, dial - 1000, dial}) {
            dial_to(hz);
            std::this_thread::sleep_for(10ms);
        }
        // Only the drain: no frame of the desk asks for a read.
        const auto until = set_at + 1s;
        while (std::chrono::steady_clock::now() < until) {
            drain_radio_events(app, desk_now());
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(app.radio.active().frequency, dial) << "the desk shows the dial";
        size_t reads = 0;
        for (const auto &f : sim.received())
            if (f.at > set_at && f.at < set_at + 900ms && f.bytes.size() == 6 && f.bytes[4] == 0x03) ++reads;
        EXPECT_GE(reads, 1u) << "the radio was asked its frequency";
        EXPECT_EQ(asked(peer, {0x03}), frequency_answer(dial));
    }
}

} // namespace
} // namespace orvalis::test
