/*
 * Checks the decisions the desk takes from frame to frame without opening a window: when the root
 * bar shrinks, when a tuned frequency goes out, when a reconnect is due, what the status line says
 * and what the Space key does to transmit. Time is the test clock, advanced by hand, so a limit
 * can be tested exactly at its edge. A link is started through open_link or a bar action and
 * recorded by the fixture, and commands() then takes out what was queued for it. That call empties
 * the queue, so a later count covers only what came since.
 */
#include "gui/app/frame_update.hpp"
#include "gui/app/menu_logic.hpp"
#include "gui/app/root_bar_logic.hpp"
#include "gui/app/version.hpp"
#include "shell_fixture.hpp"

namespace orvalis::test {
namespace {

using K = RadioCommandKind;

using FrameLogicTest = ShellTest;

// The helper keeps no state of its own: the caller owns the time of last activity and the
// collapsed flag, and both are passed back in on each call. At 9 s it only asks for another
// repaint, so that the 10 s limit is noticed without any input. At 10 s it returns the narrow size
// and sets the flag.
TEST_F(FrameLogicTest, RootBarShrinksAfterTenIdleSecondsAndGrowsBack) {
    plat::Instant last = clock.now();
    bool collapsed = false;
    clock.advance(9s);
    auto s = root_bar_housekeeping(last, collapsed, false, clock.now());
    EXPECT_TRUE(s.repaint_soon);
    EXPECT_FALSE(s.resize);
    clock.advance(1s);
    s = root_bar_housekeeping(last, collapsed, false, clock.now());
    ASSERT_TRUE(s.resize);
    EXPECT_EQ(s.resize->w, 75);
    EXPECT_TRUE(collapsed);
    // Once collapsed, the bar asks for neither a size nor a repaint, however long it stays idle.
    // The hour is added to the argument only, so the clock itself still stands at 10 s.
    s = root_bar_housekeeping(last, collapsed, false, clock.now() + 1h);
    EXPECT_FALSE(s.resize || s.repaint_soon);
    // Activity on a collapsed bar restores the full 900 by 45 size and restarts the idle time from
    // now, which the check on last confirms.
    s = root_bar_housekeeping(last, collapsed, true, clock.now());
    ASSERT_TRUE(s.resize);
    EXPECT_EQ(s.resize->w, 900);
    EXPECT_EQ(s.resize->h, 45);
    EXPECT_EQ(last, clock.now());
}

// A text without a translation is shown as its own key, hence "window_title" in the first title.
// An entry added to the "fr" table shows up at the next call, so the title is not cached.
TEST_F(FrameLogicTest, TitleCarriesTheVersion) {
    EXPECT_EQ(version_text(), "18.1.9");
    EXPECT_EQ(root_title(app), "window_title - v18.1.9");
    app.lists.language.translations["fr"]["window_title"] = "Orvalis";
    EXPECT_EQ(root_title(app), "Orvalis - v18.1.9");
}

// set_frequency only changes the desk's own state, and push_frequency decides whether it goes to
// the radio. A push held back loses nothing: the next one allowed sends the current value, and the
// steps in between are never queued.
TEST_F(FrameLogicTest, FrequencyPushIsLimitedTo50ms) {
    open_link(true);
    // The last push is put exactly 50 ms before the first step, so the test also shows that the
    // limit is inclusive: a push is allowed once 50 ms have passed, not only after them.
    app.link.last_push_time = clock.now();
    // Twenty knob steps within 30 ms: one push at once when allowed, the last value 50 ms later.
    clock.advance(50ms);
    const uint64_t start = app.radio.active().frequency;
    std::vector<PushResult> results;
    for (int i = 1; i <= 20; ++i) {
        set_frequency(app, start + 10 * i);
        results.push_back(push_frequency(app, clock.now()));
        clock.advance(1500us);
    }
    EXPECT_EQ(results.front(), PushResult::Sent);
    EXPECT_EQ(results.back(), PushResult::HeldBack);
    // The loop ends 30 ms after the first push, and 25 ms more makes 55 ms, past the limit. The
    // value held back goes out now. The call after it returns None rather than HeldBack, because
    // nothing new is left to send.
    clock.advance(25ms);
    EXPECT_EQ(push_frequency(app, clock.now()), PushResult::Sent);
    EXPECT_EQ(push_frequency(app, clock.now()), PushResult::None);
    const auto cs = commands();
    ASSERT_EQ(kinds(cs), (std::vector{K::SetFrequency, K::SetFrequency}));
    // Of the 20 steps of 10 Hz only two reach the link: the first, start + 10, and the last, start
    // + 20 * 10 = start + 200.
    EXPECT_EQ(cs[0].frequency(), start + 10);
    EXPECT_EQ(cs[1].frequency(), start + 200);
}

// With a link open but no radio heard, the result is None and not HeldBack, even though the
// frequency has changed.
TEST_F(FrameLogicTest, NoPushWhileTheRadioIsSilent) {
    open_link(false);
    set_frequency(app, 7000000);
    EXPECT_EQ(push_frequency(app, clock.now()), PushResult::None);
    EXPECT_TRUE(commands().empty());
}

// run_scheduled_reconnect returns true while a reconnect is still waiting for its time, so the
// caller knows to come back. When the time is reached it connects, clears reconnect_at and returns
// false.
TEST_F(FrameLogicTest, ScheduledReconnect) {
    ShellState shell;
    app.link.reconnect_at = clock.now() + 1500ms;
    EXPECT_TRUE(run_scheduled_reconnect(app, shell, {}, clock.now()));
    EXPECT_TRUE(links.empty());
    clock.advance(1500ms);
    EXPECT_FALSE(run_scheduled_reconnect(app, shell, {}, clock.now()));
    EXPECT_EQ(links.size(), 1u);
    EXPECT_TRUE(app.link.link_open);
    EXPECT_FALSE(app.link.reconnect_at);

    // Now the attempt is due at once and the link thread cannot start. The failure goes to the
    // error stream and to the status text in the same words, and the allowance of 1 is used up, so
    // no further attempt remains.
    app.link.link_open = false;
    app.link.reconnect_allowance = 1;
    app.link.reconnect_at = clock.now();
    refuse_thread = true;
    run_scheduled_reconnect(app, shell, {}, clock.now());
    EXPECT_EQ(errors, (std::vector<std::string>{"Échec reconnexion automatique : thread refused"}));
    EXPECT_EQ(app.link.reconnect_allowance, 0u);
    EXPECT_EQ(app.link.status_text, errors[0]);
}

// Walks one Server link through its states by writing to the BridgeStatus it shares with the desk,
// as the link would. The steps build on each other, so an error set in one must be cleared before
// the next is checked.
TEST_F(FrameLogicTest, ServerShowsTheBridgeState) {
    ShellState shell;
    app.link.connection_mode = ConnectionMode::Server;
    app.link.network_server_port = 50005;
    app.link.port_name = "/dev/ttyUSB0";
    bar_connect(app, shell, {});
    ASSERT_TRUE(shell.bridge_status);
    // The refresh must come first: it copies the bridge's state into the app, such as
    // bridge_active, and the status line is then built from the app and a fresh reading of the
    // bridge.
    auto line = [&] {
        refresh_bridge_state(app, shell);
        return root_status_line(app, "10.0.0.2", read_bridge_status(*shell.bridge_status));
    };
    EXPECT_EQ(line().text, "WAITING... (Server TCP : 10.0.0.2:50005 - En écoute)");
    shell.bridge_status->client_connected = true;
    auto l = line();
    EXPECT_EQ(l.text, "ONLINE (Server TCP : 10.0.0.2:50005 - Client Actif)");
    EXPECT_FALSE(l.led_on) << "not before the radio is heard";
    EXPECT_EQ(l.color, (Rgba{255, 145, 0, 255}));
    EXPECT_TRUE(app.link.bridge_active);
    // The text was already ONLINE with the client alone. The radio's answer changes only the LED
    // and the colour, from orange (255, 145, 0) to green (0, 255, 0).
    shell.bridge_status->radio_answers = true;
    l = line();
    EXPECT_EQ(l.text, "ONLINE (Server TCP : 10.0.0.2:50005 - Client Actif)");
    EXPECT_TRUE(l.led_on);
    EXPECT_EQ(l.color, (Rgba{0, 255, 0, 255}));
    // A radio that does not answer is named, as the Client desk names it.
    shell.bridge_status->radio_answers = false;
    shell.bridge_status->radio_silent = true;
    l = line();
    EXPECT_EQ(l.text, "Radio sans réponse (/dev/ttyUSB0)");
    EXPECT_FALSE(l.led_on);
    shell.bridge_status->radio_silent = false;
    shell.bridge_status->client_connected = false;
    EXPECT_FALSE(line().led_on);
    EXPECT_FALSE(app.link.bridge_active);
    // A radio port the server cannot open is named instead of the server's state.
    shell.bridge_status->set_radio_error("Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé");
    l = line();
    EXPECT_EQ(l.text, "Impossible d'ouvrir le port /dev/ttyUSB0 : port déjà utilisé");
    EXPECT_EQ(l.color, (Rgba{255, 145, 0, 255}));
    EXPECT_FALSE(l.led_on);
    // An empty text clears the radio error. Without this the next check could still find the radio
    // port's message in place of the listener's.
    shell.bridge_status->set_radio_error("");
    // A listener that cannot bind is named as well.
    shell.bridge_status->set_bind_error("Impossible d'écouter sur le port TCP 50005 : port déjà utilisé");
    shell.bridge_status->bind_failed = true;
    l = line();
    EXPECT_EQ(l.text, "Impossible d'écouter sur le port TCP 50005 : port déjà utilisé");
    EXPECT_EQ(l.color, (Rgba{255, 145, 0, 255}));
    EXPECT_FALSE(l.led_on);
    // After the disconnect there is no bridge to read, so the line is built from the settings
    // alone. In Server mode the bar then offers no power button at all.
    bar_disconnect(app);
    EXPECT_EQ(root_status_line(app, "10.0.0.2", std::nullopt).text, "OFFLINE (Server TCP 10.0.0.2:50005)");
    EXPECT_EQ(bar_buttons(app).power, PowerButton::None);
}

// In Server mode the desk hears the radio only through the bridge: each
// change it publishes repaints the windows that show it, the bar (and its
// compact LED) for the client, the radio's port and whether the radio
// answers, the VFO window for whether it answers and transmits.
TEST_F(FrameLogicTest, TheServerDeskRepaintsWhatTheBridgeChanged) {
    ShellState shell;
    app.link.connection_mode = ConnectionMode::Server;
    app.link.port_name = "/dev/ttyUSB0";
    bar_connect(app, shell, {});
    ASSERT_TRUE(shell.bridge_status);
    // The reference stays valid because shell holds the shared status for the whole test. The
    // lambdas below change the state through it.
    BridgeStatus &b = *shell.bridge_status;
    // The rows run in order on one bridge, and each is judged against the state the row before it
    // left. That is why the "nothing" rows expect no repaint: a state that is set but unchanged
    // must not cause one. Transmit concerns the VFO window only, a client or a port error the root
    // bar only, and whether the radio answers concerns both.
    const struct {
        const char *what;
        std::function<void()> change;
        bool root, vfo;
    } cases[] = {
        {"nothing", [] {}, false, false},
        {"a client", [&] { b.client_connected = true; }, true, false},
        {"the radio answers", [&] { b.radio_answers = true; }, true, true},
        {"it transmits", [&] { b.radio_transmit = true; }, false, true},
        {"nothing more", [] {}, false, false},
        {"back in receive", [&] { b.radio_transmit = false; }, false, true},
        {"it goes silent",
         [&] {
             b.radio_answers = false;
             b.radio_silent = true;
         },
         true, true},
        {"its port lost", [&] { b.set_radio_error("Port série physique déconnecté"); }, true, false},
        {"the client gone", [&] { b.client_connected = false; }, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const Repaints r = refresh_bridge_state(app, shell);
        EXPECT_EQ(r.root, c.root);
        EXPECT_EQ(r.vfo, c.vfo);
        // The other windows show nothing that comes from the bridge, so no row may repaint them.
        EXPECT_FALSE(r.mid || r.gains || r.scope);
    }
    bar_disconnect(app);
}

// Follows the line without a bridge reading, first for a Local link and then for a Client one.
// Keys such as status_connected appear as they are because they have no translation here.
TEST_F(FrameLogicTest, StatusLines) {
    app.link.port_name = "/dev/ttyUSB0";
    app.link.selected_radio = RadioModel::Ic705;
    auto l = root_status_line(app, "", std::nullopt);
    EXPECT_EQ(l.text, "OFFLINE (status_disconnected /dev/ttyUSB0)");
    EXPECT_EQ(l.color, (Rgba{220, 220, 220, 255}));
    // The link is open but the radio has not been heard. The line therefore says ONLINE with
    // "Radio OFF" in orange, the LED stays dark and the compact LED has its own Silent state,
    // distinct from Closed.
    open_link(false);
    l = root_status_line(app, "", std::nullopt);
    EXPECT_EQ(l.text, "ONLINE (/dev/ttyUSB0 status_connected - Radio OFF)");
    EXPECT_EQ(l.color, (Rgba{255, 145, 0, 255}));
    EXPECT_FALSE(l.led_on);
    EXPECT_EQ(compact_led(app), CompactLed::Silent);
    app.link.radio_alive = true;
    l = root_status_line(app, "", std::nullopt);
    EXPECT_EQ(l.text, "ONLINE (Icom IC-705 : /dev/ttyUSB0 @ 115200 bauds)");
    EXPECT_TRUE(l.led_on);
    disconnect_radio(app);
    app.link.connection_mode = ConnectionMode::Client;
    app.link.network_client_ip = "192.168.0.9";
    open_link(true);
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text, "ONLINE (Remote TCP : 192.168.0.9:50005)");
    // In Client mode the same silence reads WAITING instead of "Radio OFF", while the address
    // stays the same.
    app.link.radio_alive = false;
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text, "WAITING... (Remote TCP : 192.168.0.9:50005)");
    disconnect_radio(app);
    EXPECT_EQ(root_status_line(app, "", std::nullopt).text, "OFFLINE (TCP 192.168.0.9:50005)");
    // A closed Client link still shows the power-on button, but disabled, whereas the closed Local
    // link in the PowerButtons test has it enabled.
    EXPECT_EQ(bar_buttons(app).power, PowerButton::OnDisabled);
    EXPECT_EQ(compact_led(app), CompactLed::Closed);
}

// Power on from a closed Local link connects, queues SetPower and grants two reconnects. The
// button follows radio_alive and not the command sent, so it still reads On until the radio is
// heard.
TEST_F(FrameLogicTest, PowerButtons) {
    ShellState shell;
    EXPECT_EQ(bar_buttons(app).power, PowerButton::On);
    bar_power_on(app, shell, {});
    EXPECT_EQ(app.link.reconnect_allowance, 2u);
    auto cs = commands();
    ASSERT_EQ(kinds(cs), (std::vector{K::SetPower}));
    EXPECT_TRUE(cs[0].on());
    EXPECT_EQ(bar_buttons(app).power, PowerButton::On);
    app.link.reconnect_allowance = 0;
    bar_power_on_linked(app);
    EXPECT_EQ(app.link.reconnect_allowance, 2u);
    app.link.radio_alive = true;
    EXPECT_EQ(bar_buttons(app).power, PowerButton::Off);
    // Taken as a reference to the recorded link's receiver, because power off closes the link on
    // the desk's side and the queue must still be readable afterwards.
    auto &rx = links.back().cfg.command_receiver;
    bar_power_off(app);
    std::vector<RadioCommand> got;
    while (auto c = rx.try_recv())
        got.push_back(*c);
    // The first SetPower is the one bar_power_on_linked queued, since commands() had already taken
    // out the earlier one. The second is power off, and it must stand before Stop, or the link
    // would end without passing it on.
    EXPECT_EQ(kinds(got), (std::vector{K::SetPower, K::SetPower, K::Stop}));
    EXPECT_FALSE(got[1].on());
    // The 300 ms pause comes first and gives the power command time to go out. The 80 ms belong to
    // the disconnect that follows.
    EXPECT_EQ(long_sleeps(), (std::vector<plat::Duration>{300ms, 80ms}));
    EXPECT_FALSE(app.link.link_open);

    // Client mode: power off only queues the command.
    app.link.connection_mode = ConnectionMode::Client;
    bar_connect(app, shell, {});
    app.link.radio_alive = true;
    bar_power_off(app);
    EXPECT_TRUE(app.link.link_open);
    EXPECT_EQ(kinds(commands()), (std::vector{K::SetPower}));
    EXPECT_EQ(app.link.reconnect_allowance, 2u); // the plain connect leaves it
}

// Both bar actions report a failed connect themselves, each once and with the same prefix, so a
// caller has nothing left to report.
TEST_F(FrameLogicTest, ConnectErrorsGoToTheErrorStream) {
    ShellState shell;
    refuse_thread = true;
    bar_connect(app, shell, {});
    bar_power_on(app, shell, {});
    EXPECT_EQ(errors, (std::vector<std::string>{"Erreur : thread refused", "Erreur : thread refused"}));
}

// Switching on leaves the settings unsaved. Switching off saves once, and it also clears the
// stored visibility, which the test sets by hand as the open window would.
TEST_F(FrameLogicTest, MenuButtonSavesOnlyWhenSwitchingOff) {
    bar_toggle_menu(app);
    EXPECT_TRUE(app.windows.show_menu_window);
    EXPECT_EQ(saves, 0);
    app.windows.window_visible[static_cast<size_t>(WindowId::Menu)] = true;
    bar_toggle_menu(app);
    EXPECT_FALSE(app.windows.window_visible[static_cast<size_t>(WindowId::Menu)]);
    EXPECT_EQ(saves, 1);
}

// Gives each Space test an open link with a radio that is heard and a SpaceHold that lasts from
// one step to the next, as it does between frames.
class SpaceKeyTest : public ShellTest {
protected:
    SpaceKeyTest() {
        open_link(true);
        // Empties the queue, so the command counts in the tests start from zero.
        commands();
    }
    // The five values of SpaceInput, in the order used here: a text field has the keyboard, the
    // pointer is on the bar, the window has the focus, Space was pressed, Space was released. The
    // result is true when the step changed transmit, and also when it went on and off again within
    // one step.
    bool step(SpaceInput in) { return space_key_step(app, hold, in, clock.now()); }
    SpaceHold hold;
};

TEST_F(SpaceKeyTest, HoldTransmitsWhileSpaceIsDown) {
    EXPECT_TRUE(step({false, true, true, true, false}));
    EXPECT_TRUE(app.radio.ptt);
    EXPECT_EQ(app.radio.last_edit, clock.now());
    EXPECT_FALSE(step({false, true, true, true, false})); // auto-repeat
    EXPECT_TRUE(step({false, true, true, false, true}));
    EXPECT_FALSE(app.radio.ptt);
    // Press and release in one frame.
    EXPECT_TRUE(step({false, true, true, true, true}));
    EXPECT_FALSE(app.radio.ptt);
    // Four commands in all: on and off for the long hold, then on and off for the press and
    // release within one frame. The auto-repeat added none.
    const auto cs = commands();
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_TRUE(cs[0].on());
    EXPECT_FALSE(cs[1].on());
}

// A press is refused while a text field has the keyboard, but a release must still count for a
// transmit that Space started. Otherwise the radio would go on transmitting after the key is up.
TEST_F(SpaceKeyTest, ReleaseAnywhereEndsTheTransmitSpaceKeyed) {
    step({false, true, true, true, false});
    // The pointer left the bar and a text field took the keyboard.
    EXPECT_TRUE(step({true, false, true, false, true}));
    EXPECT_FALSE(app.radio.ptt);
}

// The press is accepted with the pointer off the bar, as the focus is enough. When the focus goes,
// no release may ever arrive, so its loss ends the transmit and clears the hold.
TEST_F(SpaceKeyTest, LosingTheFocusEndsTheTransmit) {
    step({false, false, true, true, false});
    EXPECT_TRUE(step({false, true, false, false, false}));
    EXPECT_FALSE(app.radio.ptt);
    EXPECT_FALSE(hold.held);
}

// Three presses that must not key: without pointer or focus, with a text field typing, and with no
// radio heard.
TEST_F(SpaceKeyTest, OutsideTheBarSpaceDoesNothing) {
    EXPECT_FALSE(step({false, false, false, true, false}));
    EXPECT_FALSE(step({true, true, true, true, false}));
    app.link.radio_alive = false;
    EXPECT_FALSE(step({false, true, true, true, false}));
    // A transmit keyed elsewhere is not ended by a release outside the bar.
    app.link.radio_alive = true;
    app.radio.ptt = true;
    // Space did not start this transmit, so hold is not set and the release leaves it alone.
    EXPECT_FALSE(step({false, false, false, false, true}));
    EXPECT_TRUE(app.radio.ptt);
}

// With tx_lock set, each press toggles transmit and the repeats count as presses: on, off, on.
// That leaves it on after three steps, with one command for each.
TEST_F(SpaceKeyTest, LatchTogglesPerPress) {
    app.radio.tx_lock = true;
    for (int i = 0; i < 3; ++i)
        step({false, true, true, true, false}); // held down, repeating
    EXPECT_TRUE(app.radio.ptt);
    step({false, true, true, false, true});
    EXPECT_TRUE(app.radio.ptt); // a release does nothing
    EXPECT_EQ(commands().size(), 3u);
}

// focus_raise returns the floating windows to bring forward, in a fixed order, when the root
// window gains the focus. It compares focused_window with the previous value it stored, so only
// the change raises them and not every frame with the focus.
TEST_F(FrameLogicTest, FocusRaiseOrder) {
    app.windows.show_vfo_window = app.windows.show_clock_window = app.windows.show_gains_window = true;
    app.windows.show_mid_window = app.windows.show_right_window = false;
    app.windows.keyer_window_open = true;
    app.windows.show_info_window = true;
    app.windows.focused_window = "root";
    const auto keys = focus_raise(app);
    std::vector<std::string> got(keys.begin(), keys.end());
    EXPECT_EQ(got, (std::vector<std::string>{"vfo_window", "clock_window", "keyer_window", "wiki_window"}));
    EXPECT_TRUE(focus_raise(app).empty()); // still focused: nothing
    app.windows.focused_window = "vfo_window";
    // Nothing is raised for a floating window, but the focus is remembered, and this lets the
    // return to root count as a change.
    EXPECT_TRUE(focus_raise(app).empty());
    app.windows.focused_window = "root";
    EXPECT_EQ(focus_raise(app).size(), 4u); // back from a floating window
    // Without any focused window the stored value is cleared too, so the next focus on root counts
    // as new.
    app.windows.focused_window.reset();
    focus_raise(app);
    EXPECT_FALSE(app.windows.previous_focused_window);
}

// The stored flag opens the keyer window on the first call only. After that the flag follows the
// window: once the window is closed the flag is cleared, and setting it again does not reopen the
// window.
TEST_F(FrameLogicTest, KeyerWindowFollowsItsStoredFlagOnce) {
    ShellState shell;
    app.windows.show_keyer_window = true;
    keyer_window_rule(app, shell);
    EXPECT_TRUE(app.windows.keyer_window_open);
    app.windows.keyer_window_open = false; // closed by the window
    keyer_window_rule(app, shell);
    EXPECT_FALSE(app.windows.show_keyer_window);
    app.windows.show_keyer_window = true;
    keyer_window_rule(app, shell);
    EXPECT_FALSE(app.windows.keyer_window_open);
}

TEST_F(FrameLogicTest, CloseSavesThenDisconnects) {
    open_link(true);
    app.radio.ptt = true;
    // Stays at -1 until the first sleep. The hook then notes how many saves were done by that
    // moment, and 1 proves that the settings were written before the disconnect began to wait.
    int saves_at_stop = -1;
    desk_services().sleep = [&](plat::Duration d) {
        clock.advance(d);
        if (saves_at_stop < 0) saves_at_stop = saves;
    };
    close_desk(app);
    EXPECT_EQ(saves_at_stop, 1);
    EXPECT_EQ(kinds(commands()), (std::vector{K::SetPtt, K::Stop}));
}

// Saving differs by window. Vfo saves only when switched off, which gives 1. Gains saves both
// ways, which gives 3. Keyer again saves only when switched off, which gives 4. Switching off also
// clears the stored visibility, not just the show flag.
TEST_F(FrameLogicTest, MenuSwitches) {
    const auto visible = [&](WindowId w) { return app.windows.window_visible[static_cast<size_t>(w)]; };
    app.windows.show_vfo_window = false;
    menu_switch(app, Member::Vfo, true);
    EXPECT_TRUE(app.windows.show_vfo_window);
    EXPECT_EQ(saves, 0);
    app.windows.window_visible[static_cast<size_t>(WindowId::Vfo)] = true;
    menu_switch(app, Member::Vfo, false);
    EXPECT_FALSE(app.windows.show_vfo_window);
    EXPECT_FALSE(visible(WindowId::Vfo));
    EXPECT_EQ(saves, 1);
    menu_switch(app, Member::Gains, true);
    menu_switch(app, Member::Gains, false);
    EXPECT_EQ(saves, 3);
    menu_switch(app, Member::Keyer, true);
    // The keyer has two flags, the open window and the stored wish, and the menu must set and
    // clear them together.
    EXPECT_TRUE(app.windows.keyer_window_open && app.windows.show_keyer_window);
    EXPECT_EQ(saves, 3);
    menu_switch(app, Member::Keyer, false);
    EXPECT_FALSE(app.windows.keyer_window_open || app.windows.show_keyer_window);
    EXPECT_EQ(saves, 4);
    menu_switch(app, Member::Scope, true);
    EXPECT_TRUE(app.scope.scope_show_window);
}

// The address is a plain join of folder and name, with spaces and accents left unescaped. A bare
// file name is taken from the working directory, whose absolute path supplies the third slash.
TEST_F(FrameLogicTest, GuidesOpenAsFileAddresses) {
    EXPECT_EQ(local_file_url("/home/op/Desk", "Tutoriel géneral.html"), "file:///home/op/Desk/Tutoriel géneral.html");
    open_local_file_in_browser("Tutoriel compilation.html");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + (cwd.path() / "Tutoriel compilation.html").string());
}

} // namespace
} // namespace orvalis::test
