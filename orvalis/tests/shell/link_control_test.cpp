/*
 * Checks how the desk tunes, connects and disconnects, using links that the fixture records
 * instead of running. Tuning changes the app's state first and queues commands only when a radio
 * is heard. A connect turns the settings into a LinkConfig with a command queue and a stop flag of
 * its own. A disconnect queues transmit off if needed, then Stop, waits for the link to take them,
 * and raises the flag last. The closing test runs all of this around a settings import, where the
 * running link must keep the values it started with.
 */
#include "database/memories_db.hpp"
#include "database/table_backup.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/radio_events.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/dialogs/csv_transfer.hpp"
#include "shell_fixture.hpp"

#include <algorithm>

namespace orvalis::test {
namespace {

using K = RadioCommandKind;

using LinkControlTest = ShellTest;

// The lower bound is 30 kHz for the IC-7300, and the upper one depends on the model: 74.8 MHz for
// the IC-7300 and IC-7610, 1300 MHz for the IC-9700. Values inside the range pass unrounded, as
// 30001 shows.
TEST_F(LinkControlTest, FrequencyIsClampedByModel) {
    struct Case {
        RadioModel model;
        uint64_t in, out;
    };
    // A step below zero wraps to a huge unsigned number: 0 - 10 becomes 2^64 - 10. Clamped plainly
    // it would jump to the top of the range, so values from 2^63 up are treated as negative and
    // give the lower bound.
    const Case cases[] = {
        {RadioModel::Ic7300, 10, 30000},
        {RadioModel::Ic7300, 0, 30000},
        {RadioModel::Ic7300, 30000, 30000},
        {RadioModel::Ic7300, 30001, 30001},
        {RadioModel::Ic7300, uint64_t(1) << 63, 30000},
        {RadioModel::Ic7300, uint64_t(0) - 10, 30000}, // a step taken below zero
        {RadioModel::Ic7300, 145500000, 74800000},
        {RadioModel::Ic7610, 145500000, 74800000},
        {RadioModel::Ic705, 145500000, 145500000},
        {RadioModel::Ic9700, 145500000, 145500000},
        {RadioModel::Ic7100, 145500000, 145500000},
        {RadioModel::Ic9700, 1400000000, 1300000000},
    };
    for (const auto &c : cases) {
        // A new App for each row, so a row does not start from the frequency the one before it
        // left.
        App a;
        a.link.selected_radio = c.model;
        set_frequency(a, c.in);
        EXPECT_EQ(a.radio.active().frequency, c.out) << c.in;
        EXPECT_EQ(clamp_frequency(c.in, c.model), c.out);
    }
}

// The text must be exact for every 64-bit value. The largest one has 20 digits, more than a double
// can hold, so this row would fail if the number were divided as floating point.
TEST(FrequencyText, MegahertzWithSixDecimals) {
    const struct {
        uint64_t hz;
        const char *text;
    } cases[] = {{0, "0.000000"},
                 {1, "0.000001"},
                 {999999, "0.999999"},
                 {1000000, "1.000000"},
                 {7100000, "7.100000"},
                 {433500001, "433.500001"},
                 {UINT64_MAX, "18446744073709.551615"}};
    for (const auto &c : cases)
        EXPECT_EQ(frequency_mhz_text(c.hz), c.text) << c.hz;
}

// Only the active VFO is tuned, and the other keeps its default of 14.074 MHz. Nothing is queued
// even though the radio is heard, because sending is left to push_frequency and its rate limit.
TEST_F(LinkControlTest, SetFrequencyTunesTheActiveVfoAndSendsNothing) {
    open_link(true);
    app.radio.active_vfo = 1;
    set_frequency(app, 7100000);
    EXPECT_EQ(app.radio.active().frequency, 7100000u);
    EXPECT_EQ(app.radio.vfos[1].frequency, 7100000u);
    EXPECT_EQ(app.radio.vfos[0].frequency, 14074000u);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "7.100000");
    EXPECT_EQ(app.radio.last_edit, clock.now());
    EXPECT_TRUE(commands().empty());
}

// Tuning to the present value returns early: it does not count as an edit, and the station lists
// already found stay as they are.
TEST_F(LinkControlTest, SetFrequencyToTheSameValueChangesNothing) {
    const auto before = app.radio.last_edit;
    app.lists.eibi_near_stations = {EibiStation{}};
    app.lists.eibi_search_results = {EibiStation{}, EibiStation{}};
    set_frequency(app, app.radio.active().frequency);
    EXPECT_EQ(app.radio.last_edit, before);
    EXPECT_EQ(app.lists.eibi_near_stations.size(), 1u);
    EXPECT_EQ(app.lists.eibi_search_results.size(), 2u);
}

// Unlike set_frequency, this sends at once. It also records the value in last_sent_frequency, so
// the frame's push finds nothing new and the frequency does not go out twice. What is sent is the
// clamped 74.8 MHz, not the 145.5 MHz asked for.
TEST_F(LinkControlTest, FrequencyAndModeSendsTheClampedValueOnce) {
    open_link(true);
    set_frequency_and_mode(app, 145500000, Mode::Fm);
    EXPECT_EQ(app.radio.active().frequency, 74800000u);
    EXPECT_EQ(app.link.last_sent_frequency, 74800000u);
    EXPECT_EQ(app.radio.active().mode, Mode::Fm);
    EXPECT_EQ(app.radio.vfos[0].mode, Mode::Fm);
    const auto cs = commands();
    // The order is fixed: frequency, then mode, then data mode.
    ASSERT_EQ(kinds(cs), (std::vector{K::SetFrequency, K::SetMode, K::SetDataMode}));
    EXPECT_EQ(cs[0].frequency(), 74800000u);
    EXPECT_EQ(cs[1].mode(), 5);
    EXPECT_EQ(cs[1].filter(), 1);
}

TEST_F(LinkControlTest, MemoryIsAppliedUnclampedAndSent) {
    open_link(true);
    app.radio.active_vfo = 1;
    apply_memory(app, 433500000, Mode::Fm, true, 2, 1);
    EXPECT_EQ(app.radio.active().frequency, 433500000u);
    EXPECT_EQ(app.radio.vfos[1].frequency, 433500000u);
    EXPECT_EQ(app.radio.vfos[1].filter, 2);
    EXPECT_TRUE(app.radio.vfos[1].is_data_mode);
    EXPECT_EQ(app.radio.preamp, 1);
    EXPECT_EQ(frequency_mhz_text(app.radio.active().frequency), "433.500000");
    EXPECT_EQ(app.link.last_sent_frequency, 433500000u);
    const auto cs = commands();
    ASSERT_EQ(kinds(cs), (std::vector{K::SetFrequency, K::SetMode, K::SetDataMode, K::SetPreamp}));
    EXPECT_EQ(cs[0].frequency(), 433500000u);
    EXPECT_TRUE(cs[2].on());
    EXPECT_EQ(cs[3].a, 1);
}

// Both ways of tuning still change the desk's own state when no radio is heard. They only skip the
// sending.
TEST_F(LinkControlTest, TuningWithASilentRadioSendsNothing) {
    open_link(false);
    set_frequency_and_mode(app, 7000000, Mode::Lsb);
    apply_memory(app, 9500000, Mode::Am, false, 1, 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(app.radio.active().frequency, 9500000u);
}

// Each setting is given a value of its own, so a field filled from the wrong setting would show.
TEST_F(LinkControlTest, ConnectFillsTheLinkConfiguration) {
    app.link.port_name = "/dev/ttyUSB0";
    app.link.proxy_port_name = "  COM7;COM9 \t";
    app.link.baud_rate = 19200;
    app.link.network_server_port = 50010;
    app.link.selected_radio = RadioModel::Ic7610;
    app.link.network_allowed_peers = "203.0.113.7;198.51.100.0/24";
    app.windows.show_config_window = true;
    ASSERT_TRUE(connect_radio(app, {}));
    ASSERT_EQ(links.size(), 1u);
    const LinkConfig &c = links[0].cfg;
    EXPECT_EQ(c.bridge_allowed_peers, "203.0.113.7;198.51.100.0/24");
    EXPECT_FALSE(links[0].client);
    EXPECT_EQ(c.port_name, "/dev/ttyUSB0");
    // Spaces and the tab around the port list are trimmed, but the list itself is passed on as one
    // string with its semicolon.
    EXPECT_EQ(c.proxy_ports, std::optional<std::string>("COM7;COM9"));
    EXPECT_FALSE(c.server_mode);
    EXPECT_EQ(c.tcp_port, 50010);
    EXPECT_EQ(c.baud, 19200u);
    EXPECT_EQ(c.radio_address, 0x98);
    // The configuration and the app share one flag, so raising it through the app is seen by the
    // link.
    EXPECT_EQ(c.stop, app.link.stop_flag);
    EXPECT_TRUE(app.link.link_open);
    // An open link means only that it was started. radio_alive stays false until the radio is
    // heard.
    EXPECT_FALSE(app.link.radio_alive);
    EXPECT_FALSE(app.windows.show_config_window);
    EXPECT_TRUE(app.link.command_tx.has_value());
    EXPECT_TRUE(app.link.event_rx.has_value());
}

// In Client mode the port name carries the server's IP address, and a proxy setting of blanks
// alone counts as none. In Server mode the caller also gets the BridgeStatus the link writes to.
TEST_F(LinkControlTest, ConnectByMode) {
    app.link.proxy_port_name = "   ";
    app.link.network_client_ip = "192.168.1.20";
    app.link.connection_mode = ConnectionMode::Client;
    ASSERT_TRUE(connect_radio(app, {}));
    EXPECT_TRUE(links.back().client);
    EXPECT_EQ(links.back().cfg.port_name, "192.168.1.20");
    EXPECT_FALSE(links.back().cfg.proxy_ports.has_value());
    EXPECT_FALSE(app.link.bridge_active);
    disconnect_radio(app);

    app.link.connection_mode = ConnectionMode::Server;
    std::shared_ptr<BridgeStatus> bridge;
    ASSERT_TRUE(connect_radio(app, {}, bridge));
    EXPECT_FALSE(links.back().client);
    EXPECT_TRUE(links.back().cfg.server_mode);
    EXPECT_EQ(bridge, links.back().cfg.bridge_status);
    // Active only once a network client is there.
    EXPECT_FALSE(app.link.bridge_active);
}

// If one flag were reused, clearing it for the new connection could revive an old thread that had
// not yet looked at it. Each connect therefore makes a new flag, and the old one stays raised for
// whoever still holds it.
TEST_F(LinkControlTest, EachConnectionHasItsOwnStopFlag) {
    ASSERT_TRUE(connect_radio(app, {}));
    const auto first = links.back().cfg.stop;
    disconnect_radio(app);
    EXPECT_TRUE(first->load());
    ASSERT_TRUE(connect_radio(app, {}));
    const auto second = links.back().cfg.stop;
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->load());
    EXPECT_TRUE(first->load()); // the old thread still sees its stop
}

// Transmit off must be queued before Stop, because the link ends at Stop and the radio would be
// left transmitting.
TEST_F(LinkControlTest, DisconnectWhileTransmitting) {
    auto [knob_tx, knob_rx] = plat::unbounded_channel<Rc28State>();
    app.link.rc28_state_tx = knob_tx;
    app.link.rc28_connected = true;
    open_link(true);
    // Kept from before the disconnect, which drops the desk's end of the queue. The commands
    // already queued can still be read from this side.
    auto &cmd_rx = links.back().cfg.command_receiver;
    app.radio.ptt = true;
    disconnect_radio(app);
    std::vector<RadioCommand> cs;
    while (auto c = cmd_rx.try_recv())
        cs.push_back(*c);
    ASSERT_EQ(kinds(cs), (std::vector{K::SetPtt, K::Stop}));
    EXPECT_FALSE(cs[0].on());
    // The short polls that wait for the link are left out of long_sleeps, so only the closing
    // pause of 80 ms remains.
    EXPECT_EQ(long_sleeps(), (std::vector<plat::Duration>{80ms}));
    EXPECT_FALSE(app.link.link_open);
    EXPECT_FALSE(app.link.radio_alive);
    EXPECT_FALSE(app.link.bridge_active);
    // Transmit off was queued, so the desk no longer believes it transmits.
    EXPECT_FALSE(app.radio.ptt);
    // The knob gets a new state as well, so it does not go on showing transmit.
    auto s = knob_rx.try_recv();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, rc28_make_state(false, true));
    EXPECT_FALSE(app.link.command_tx.has_value());
    EXPECT_FALSE(app.link.event_rx.has_value());
}

// Raising the flag too early could end the link thread with transmit off still in the queue. The
// desk therefore polls every 2 ms until the receiver is gone and raises the flag only then.
TEST_F(LinkControlTest, TheStopFlagWaitsUntilTheLinkTookStop) {
    open_link(true);
    app.radio.ptt = true;
    // Moved out of the recorded link so that the test can close it at a chosen moment, as a
    // finished link would.
    auto rx = std::move(links.back().cfg.command_receiver);
    int polls = 0;
    desk_services().sleep = [&](plat::Duration d) {
        clock.advance(d);
        // The 80 ms pause passes through the same hook and must not count as a poll.
        if (d != 2ms) return;
        // The link takes transmit off, then Stop, and ends.
        if (++polls == 3) {
            EXPECT_FALSE(app.link.stop_flag->load());
            rx.close();
        }
    };
    disconnect_radio(app);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(app.link.stop_flag->load());

    // A link that never takes Stop is waited for half a second at most.
    open_link(true);
    const auto before = clock.now();
    desk_services().sleep = [&](plat::Duration d) { clock.advance(d); };
    disconnect_radio(app);
    // The receiver stays open this time, so the wait runs to its limit: 500 ms plus the 80 ms
    // pause, with one 2 ms poll allowed as overshoot. The result lies between 580 and 582 ms.
    EXPECT_LE(clock.now() - before, 500ms + 2ms + 80ms);
    EXPECT_GE(clock.now() - before, 500ms + 80ms);
}

// With no link there is nobody to wait for, so the full list of sleeps holds the 80 ms pause and
// no polls. The stop flag is raised all the same.
TEST_F(LinkControlTest, DisconnectWithoutLinkStillStops) {
    disconnect_radio(app);
    EXPECT_TRUE(app.link.stop_flag->load());
    EXPECT_EQ(sleeps, (std::vector<plat::Duration>{80ms}));
}

// A failed connect leaves the link closed and the configuration window open, so the user can
// correct the settings there. The command queue made for the attempt stays in place, so a set
// command_tx does not prove that a link is open.
TEST_F(LinkControlTest, RefusedThreadKeepsTheFlags) {
    refuse_thread = true;
    app.windows.show_config_window = true;
    const auto st = connect_radio(app, {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "thread refused");
    EXPECT_FALSE(app.link.link_open);
    EXPECT_TRUE(app.windows.show_config_window);
    EXPECT_TRUE(app.link.command_tx.has_value());
}

// Destroying the recorded links also destroys the receiver. send_command reports this by returning
// false, and tuning goes on without the radio: the mode still changes on the desk.
TEST_F(LinkControlTest, CommandsToAGoneLinkAreDropped) {
    open_link(true);
    links.clear(); // the link thread dropped its receiver
    EXPECT_FALSE(send_command(app, RadioCommand::stop()));
    set_frequency_and_mode(app, 7000000, Mode::Cw);
    EXPECT_EQ(app.radio.active().mode, Mode::Cw);
}

// A settings import while linked: the settings take the backup's link for the
// next connect (and the close saves it), while the running link is still
// shown, judged, clamped and ended as what it was started with.
TEST_F(LinkControlTest, ASettingsImportWhileLinkedTakesEffectAtTheNextConnect) {
    // Sent below as a Status event. The text is the same for each row, but the mode of the running
    // link decides whether it ends the link, and not the mode just imported.
    const std::string asleep = "Radio hors tension (veille série active)";
    const struct {
        const char *what;
        ConnectionMode mode; // the running link's
        const char *rows;
        const char *running_bar, *next_offline_bar;
        bool asleep_ends_the_link; // a Local link's Status is a failure, a Client's a sleep
        bool next_client, next_server;
        const char *next_port;
        uint8_t next_address;
    } cases[] = {
        {"Local, then a Client backup", ConnectionMode::Local,
         "connection_mode;Client\nselected_radio;IC-705\nport_name;/dev/ttyUSB7\nbaud_rate;19200\n"
         "network_client_ip;192.0.2.5\nnetwork_server_port;50010\nproxy_port_name;COM9\n",
         "ONLINE (Icom IC-7300 : /dev/ttyUSB0 @ 115200 bauds)", "OFFLINE (TCP 192.0.2.5:50010)", true, true, false,
         "192.0.2.5", 0xA4},
        {"Local, then a Server backup", ConnectionMode::Local,
         "connection_mode;Server\nselected_radio;IC-9700\nport_name;/dev/ttyUSB7\nbaud_rate;19200\n"
         "network_client_ip;192.0.2.5\nnetwork_server_port;50010\nproxy_port_name;COM9\n",
         "ONLINE (Icom IC-7300 : /dev/ttyUSB0 @ 115200 bauds)", "OFFLINE (Server TCP 10.0.0.2:50010)", true, false,
         true, "/dev/ttyUSB7", 0xA2},
        {"Client, then a Local backup", ConnectionMode::Client,
         "connection_mode;Local\nselected_radio;IC-705\nport_name;/dev/ttyUSB7\nbaud_rate;19200\n"
         "network_client_ip;192.0.2.5\nnetwork_server_port;50010\nproxy_port_name;COM9\n",
         "ONLINE (Remote TCP : 192.168.0.9:50005)", "OFFLINE (status_disconnected /dev/ttyUSB7)", false, false, false,
         "/dev/ttyUSB7", 0xA4},
    };
    // Needed before the first row, since the raw DELETE below expects the settings table to exist.
    load_memories(); // opens the desk's database, as the start does
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row with no stored settings, so the comparison at the end cannot pass on
        // values saved by the row before.
        RawDb().exec("DELETE FROM settings");
        // The link is started from these values. They all differ from the backup's, so a value
        // taken from the wrong side shows up in the checks.
        app.link.connection_mode = c.mode;
        app.link.selected_radio = RadioModel::Ic7300;
        app.link.port_name = "/dev/ttyUSB0";
        app.link.baud_rate = 115200;
        app.link.network_client_ip = "192.168.0.9";
        app.link.network_server_port = 50005;
        app.link.proxy_port_name = "";
        open_link(true);
        const size_t running = links.size() - 1;
        write_file("settings_backup.csv", std::string("key;value\n") + c.rows + "frequency;145500000\n");
        // The import happens with the link open. The settings change at once, as the port 50010
        // shows, while the next checks still expect the running link's text and range.
        csv_import_settings(app);
        ASSERT_EQ(app.tools.csv_status, tr(app.lists.language, "status_settings_imported"));
        EXPECT_EQ(app.link.network_server_port, 50010) << "the settings hold the import";

        EXPECT_EQ(root_status_line(app, "10.0.0.2", std::nullopt).text, c.running_bar);
        EXPECT_EQ(app.radio.active().frequency, 14'074'000u) << "beyond the running IC-7300: the start's default";
        // 145 MHz lies within the range of both imported models, yet it is cut to 74.8 MHz,
        // because the IC-7300 is still the radio in use.
        set_frequency(app, 145'000'000);
        EXPECT_EQ(app.radio.active().frequency, 74'800'000u);

        app.radio.ptt = true;
        // Empties the queue and the list of sleeps, so what is found later comes only from the
        // ending of the link.
        commands();
        sleeps.clear();
        radio().send(RadioEvent::make_status(asleep));
        drain_radio_events(app, clock.now());
        EXPECT_EQ(app.link.link_open, !c.asleep_ends_the_link);
        EXPECT_FALSE(app.link.radio_alive);
        // A Local link was already ended by the event. A Client link stays open and is ended here
        // by hand, and both ways must leave the same commands: transmit off, then Stop.
        if (app.link.link_open) bar_disconnect(app);
        std::vector<RadioCommand> ending;
        while (auto cmd = links[running].cfg.command_receiver.try_recv())
            ending.push_back(*cmd);
        EXPECT_EQ(kinds(ending), (std::vector{K::SetPtt, K::Stop}));
        EXPECT_TRUE(std::count(sleeps.begin(), sleeps.end(), 2ms) > 0) << "waited for the link to take Stop";
        // A link that failed is named until the next connect.
        if (c.asleep_ends_the_link) {
            EXPECT_EQ(root_status_line(app, "10.0.0.2", std::nullopt).text, asleep);
            // The stored failure takes the place of the offline text, so it is cleared to show
            // what the imported settings give.
            app.link.failure.clear();
        }
        EXPECT_EQ(root_status_line(app, "10.0.0.2", std::nullopt).text, c.next_offline_bar);

        ASSERT_TRUE(connect_radio(app, {}));
        const Started &next = links.back();
        EXPECT_EQ(next.client, c.next_client);
        EXPECT_EQ(next.cfg.server_mode, c.next_server);
        EXPECT_EQ(next.cfg.port_name, c.next_port);
        EXPECT_EQ(next.cfg.baud, 19200u);
        EXPECT_EQ(next.cfg.tcp_port, 50010);
        EXPECT_EQ(next.cfg.radio_address, c.next_address);
        EXPECT_EQ(next.cfg.proxy_ports, std::optional<std::string>("COM9"));
        set_frequency(app, 145'000'000);
        EXPECT_EQ(app.radio.active().frequency, 145'000'000u) << "the imported model's range";
        disconnect_radio(app);

        save_settings(app); // the close
        const auto map = load_settings_map();
        const auto imported = read_settings_csv("settings_backup.csv");
        ASSERT_TRUE(imported.ok());
        // Every imported key must come back from the database unchanged after the save. The
        // frequency is left out because the test has since tuned to 145.0 MHz, while the backup
        // held 145.5 MHz.
        for (const auto &[key, value] : imported.value())
            if (key != "frequency") {
                EXPECT_EQ(map.at(key), value) << key;
            }
    }
}

} // namespace
} // namespace orvalis::test
