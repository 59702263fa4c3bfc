/*
 * Takes the desk's per-frame decisions: the idle shrink of the root bar, paced frequency pushes,
 * scheduled reconnects, the server's state, transmit by Space and the order of windows. What must
 * last between frames lives in the App, the ShellState or the arguments passed by reference, and
 * time comes in as now, so no state is kept here. The results tell the caller what to resize,
 * repaint or raise.
 */
#include "gui/app/frame_update.hpp"

#include "comm/link.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/labels.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/translations.hpp"
#include "gui/app/version.hpp"

namespace orvalis {

// With the last input at 0 s, an idle call at 9 s asks for another repaint and one at 10 s
// collapses the bar. Further idle calls then return an empty step until input expands it again.
RootBarStep root_bar_housekeeping(plat::Instant &last_input, bool &collapsed, bool active, plat::Instant now) {
    RootBarStep step;
    if (active) {
        last_input = now;
        if (collapsed) {
            collapsed = false;
            step.resize = kRootExpanded;
        }
    } else if (!collapsed) {
        if (now - last_input >= kRootIdleShrink) {
            collapsed = true;
            step.resize = kRootCollapsed;
        } else {
            step.repaint_soon = true;
        }
    }
    return step;
}

std::string root_title(const App &app) {
    std::string t = fill_tr(app, "{} - v", "window_title");
    write_version(t);
    return t;
}

PushResult push_frequency(App &app, plat::Instant now) {
    auto &l = app.link;
    const uint64_t hz = app.radio.active().frequency;
    if (!l.link_open || !l.radio_alive || hz == l.last_sent_frequency) return PushResult::None;
    // Holding back changes no state, so a later call sends whatever frequency is current by then:
    // after a push at 0 ms, tunings at 20 and 40 ms give one command at 50 ms or later, with the
    // newer value.
    if (now - l.last_push_time < kPushInterval) return PushResult::HeldBack;
    send_command(app, RadioCommand::set_frequency(hz));
    l.last_sent_frequency = hz;
    l.last_push_time = now;
    return PushResult::Sent;
}

bool run_scheduled_reconnect(App &app, ShellState &shell, plat::RepaintHandle repaint, plat::Instant now) {
    auto &l = app.link;
    if (!l.reconnect_at) return false;
    if (now < *l.reconnect_at) return true;
    // Cleared before the attempt, so that one schedule gives one attempt and a failure is not
    // repeated at the next frame.
    l.reconnect_at.reset();
    const plat::Status st = connect_radio(app, std::move(repaint), shell.bridge_status);
    if (!st) {
        const std::string text = kReconnectFailed + st.error().text;
        desk_error(text);
        l.status_text = text;
        l.failure = text;
        l.reconnect_allowance = 0;
    }
    return false;
}

std::string server_radio_silent_text(const std::string &port) {
    return "Radio sans réponse (" + port + ")";
}

Repaints refresh_bridge_state(App &app, const ShellState &shell) {
    auto &l = app.link;
    Repaints r;
    if (!l.link_open || l.in_use().connection_mode != ConnectionMode::Server || !shell.bridge_status) {
        l.bridge_radio_answers = l.bridge_transmit = false;
        return r;
    }
    BridgeSnapshot b = read_bridge_status(*shell.bridge_status);
    std::string port_error = std::move(b.radio_error);
    // An error in opening the port takes precedence; the silent-radio text only fills an empty
    // one.
    if (port_error.empty() && b.radio_silent) port_error = server_radio_silent_text(l.in_use().port_name);
    // Compared before the assignments below overwrite the values shown so far.
    r.root = l.bridge_active != b.client_connected || l.port_error != port_error ||
             l.bridge_radio_answers != b.radio_answers;
    r.vfo = l.bridge_radio_answers != b.radio_answers || l.bridge_transmit != b.radio_transmit;
    l.bridge_active = b.client_connected;
    l.port_error = std::move(port_error);
    l.bridge_radio_answers = b.radio_answers;
    l.bridge_transmit = b.radio_transmit;
    return r;
}

bool space_key_step(App &app, SpaceHold &hold, const SpaceInput &in, plat::Instant now) {
    auto &r = app.radio;
    // Transmit needs a radio that answers, so that nothing keys it later at a connect.
    const bool eligible = !in.widget_has_keyboard && (in.pointer_over || in.focused) && radio_answers(app);
    auto set_ptt = [&](bool on) {
        const RadioCommand c = RadioCommand::flag(RadioCommandKind::SetPtt, on);
        edit_radio(app, c, now);
        if (app.link.link_open) send_command(app, c);
    };
    if (r.tx_lock) {
        // Forgets a hold begun before the lock was switched on, so that releasing Space no longer
        // ends that transmit.
        hold.held = false;
        if (eligible && in.pressed) {
            set_ptt(!r.ptt);
            return true;
        }
        return false;
    }
    bool changed = false;
    // Testing ptt skips the auto-repeats of a held key, and a transmit keyed elsewhere is not
    // marked as held by Space.
    if (eligible && in.pressed && !r.ptt) {
        set_ptt(true);
        hold.held = true;
        changed = true;
    }
    if (!r.ptt) hold.held = false; // ended elsewhere
    // The transmit that Space keyed ends with its release wherever the
    // pointer is, and when the window loses the focus with the key down.
    const bool release = in.released && (eligible || hold.held);
    if (r.ptt && (release || (hold.held && !in.focused))) {
        set_ptt(false);
        hold.held = false;
        changed = true;
    }
    return changed;
}

std::vector<const char *> focus_raise(App &app) {
    auto &w = app.windows;
    std::vector<const char *> out;
    if (!w.focused_window) {
        // Forgets the old focus, so that a return to the root bar counts as a new gain and raises
        // the windows again.
        w.previous_focused_window.reset();
        return out;
    }
    if (w.focused_window == w.previous_focused_window) return out;
    if (*w.focused_window == "root") {
        for (Member m : {Member::Vfo, Member::Mid, Member::Right, Member::Scope, Member::Clock, Member::Menu,
                         Member::Keyer, Member::Mem, Member::Config, Member::Wiki, Member::Csv})
            if (show_flag(app, m)) out.push_back(member_info(m).key);
    }
    w.previous_focused_window = w.focused_window;
    return out;
}

void keyer_window_rule(App &app, ShellState &shell) {
    auto &w = app.windows;
    const bool pending = shell.keyer_restore_pending;
    // Used up by the first call: only there can the stored show flag open the window; afterwards
    // it is just overwritten from keyer_window_open.
    shell.keyer_restore_pending = false;
    if (pending && w.show_keyer_window) w.keyer_window_open = true;
    w.show_keyer_window = w.keyer_window_open;
}

void menu_hidden_rule(App &app, FamilyRuntime &rt) {
    if (app.windows.show_menu_window) return;
    app.windows.window_visible[static_cast<size_t>(WindowId::Menu)] = false;
    rt.reset_menu_frames();
}

void close_desk(App &app) {
    // Saved before disconnect_radio() resets the link's state and waits for the link to take its
    // last commands.
    desk_save(app);
    disconnect_radio(app);
}

} // namespace orvalis
