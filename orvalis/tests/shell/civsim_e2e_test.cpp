// The desk's link control and event application against the simulated radio
// on a pseudo-terminal, through the real serial link thread.
#include "../comm/hamlib_peer.hpp"
#include "../core/sim_radio.hpp"
#include "civsim/civsim.hpp"
#include "comm/command_table.hpp"
#include "gui/app/frame_update.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "shell_fixture.hpp"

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

    TempCwd cwd;
    civsim::Simulator sim;
    App app;
    ShellState shell;
};

TEST_F(CivsimTest, ConnectPushesTheStateAndKeepsItCurrent) {
    app.radio.frequency_a = app.radio.frequency = app.link.last_sent_frequency = 7074000;
    app.radio.frequency_b = 10136000;
    app.radio.mode_a = app.radio.mode = Mode::Lsb;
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
    ASSERT_TRUE(pump([&] { return app.radio.frequency == 3650000; }));
    EXPECT_EQ(app.link.last_sent_frequency, 3650000u);
    EXPECT_EQ(app.radio.frequency_text, "3.650000");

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
            return r.frequency == 14'070'000 && r.mode == Mode::Usb && r.is_data_mode && r.af_gain == 127;
        },
        60s));
    const auto st = sim.state();
    EXPECT_TRUE(st.freq_a == 14'070'000 && st.mode_a == 1 && st.data_a && st.levels.at(0x01) == 127);
    EXPECT_EQ(app.radio.frequency_text, "14.070000");

    // The link stops its poll cycle while the radio transmits: transmit last.
    EXPECT_EQ(peer.rigctl({"T", "1"}), "");
    EXPECT_TRUE(pump([&] { return app.radio.ptt && sim.state().tx; }, 60s));
    EXPECT_EQ(peer.rigctl({"T", "0"}), "");
    EXPECT_TRUE(pump([&] { return !app.radio.ptt && !sim.state().tx; }, 60s));
}

} // namespace
} // namespace orvalis::test
