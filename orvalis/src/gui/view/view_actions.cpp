/*
 * Carries out what the VFO, metering and scope windows ask for. Most changes go through edit,
 * which updates the desk's picture and then sends the command if the radio answers; Space
 * transmit, the scope stream and the span need just an open link. Knob, wheel, arrow keys and
 * scope clicks all end in set_frequency. The input handlers report back whether a repaint is
 * wanted.
 */
#include "gui/view/view_actions.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/scope/waterfall.hpp"
#include "gui/view/scope_math.hpp"
#include "gui/view/tuning.hpp"

#include <optional>
#include <string>
#include <utility>

namespace orvalis {

using plat::gui::Key;

namespace {
RadioCommand flag(RadioCommandKind k, bool on) {
    return RadioCommand::flag(k, on);
}
} // namespace

void send_if_answering(App &app, const RadioCommand &command) {
    // Without an answer the command is dropped here, not kept for later.
    if (radio_answers(app)) send_command(app, command);
}

void send_if_open(App &app, const RadioCommand &command) {
    // Does not ask whether the radio answers, so a Space release still goes out on an open link
    // when the radio has gone quiet.
    if (app.link.link_open) send_command(app, command);
}

void stamp_edit(App &app) {
    app.radio.last_edit = desk_now();
}

namespace {
// A control's change: into the desk's picture, then to the radio while it answers.
void edit(App &app, const RadioCommand &c) {
    // Done whether or not the command can be sent, so the controls also work on the desk alone.
    edit_radio(app, c);
    send_if_answering(app, c);
}
} // namespace

// ---- VFO window ----

void select_vfo(App &app, uint8_t vfo) {
    // Any number but 0 means B.
    edit(app, RadioCommand::make(RadioCommandKind::SelectVfo, vfo ? 1 : 0));
    frequency_is_the_radios(app);
}

// As the radio does on 07 B0: A and B exchange their contents and the
// selected VFO stays selected.
void swap_vfo(App &app) {
    edit(app, RadioCommand::make(RadioCommandKind::SwapVfo));
    frequency_is_the_radios(app);
}

void equalize_vfo(App &app) {
    edit(app, RadioCommand::make(RadioCommandKind::EqualizeVfo));
}

VfoLine vfo_line(const App &app, uint8_t vfo) {
    const auto &r = app.radio;
    const bool b = vfo != 0;
    std::optional<uint64_t> hz = r.vfos[b ? 1 : 0].frequency;
    std::optional<VfoValues> mode = r.vfos[b ? 1 : 0];
    // The desk's own values stand for the selected VFO, or for both while the link is closed. For
    // the other VFO on an open link, what the radio has said counts, and that may be nothing: then
    // the dashes appear.
    if (app.link.link_open && r.vfo_b() != b) {
        hz = r.said_frequency_of(b);
        mode = r.said_mode_of(b);
    }
    VfoLine line;
    line.frequency = (hz ? format_frequency_digits(*hz) : std::string("--.---.---")) + " MHz";
    line.mode_filter =
        mode ? "[" + std::string(mode_text(mode->mode)) + " / FIL" + std::to_string(mode->filter) + "]" : "[--- / FIL-]";
    return line;
}

void toggle_split(App &app) {
    edit(app, flag(RadioCommandKind::SetSplit, !app.radio.split_active));
}

void set_vfo_mode(App &app, Mode mode) {
    const VfoValues &v = app.radio.active();
    // Both commands carry the filter, so a change of mode passes on the current filter and data
    // setting.
    edit(app, RadioCommand::set_mode(mode, v.filter));
    edit(app, RadioCommand::set_data_mode(v.is_data_mode, v.filter));
}

void toggle_data_mode(App &app) {
    const VfoValues &v = app.radio.active();
    edit(app, RadioCommand::set_data_mode(!v.is_data_mode, v.filter));
}

// Transmit is kept only while the radio answers, so that nothing keys it
// later at a connect; receive always.
void toggle_ptt_button(App &app) {
    if (!app.radio.ptt && !radio_answers(app)) return;
    // Ending a transmission with a silent radio still clears the desk's state, though edit then
    // sends nothing.
    edit(app, flag(RadioCommandKind::SetPtt, !app.radio.ptt));
}

TransmitShown transmit_shown(const App &app) {
    const auto &l = app.link;
    const bool server = l.link_open && l.in_use().connection_mode == ConnectionMode::Server;
    // In server mode the bridge's flags replace the desk's own, for transmitting and for answering
    // alike.
    const bool tx = server ? l.bridge_transmit : app.radio.ptt;
    const bool answers = server ? l.bridge_radio_answers : l.radio_alive;
    // Transmitting comes first: it is shown even when nothing answers.
    return {tx ? "status_tx_active" : answers ? "status_rx_active" : "status_rx_standby", tx};
}

void toggle_tx_lock(App &app) {
    // The lock belongs to the desk: the edit is stamped but no command is sent.
    stamp_edit(app);
    app.radio.tx_lock = !app.radio.tx_lock;
}

void turn_knob(App &app, float dx, float dy) {
    KnobState k{app.windows.knob_angle, app.windows.knob_remainder};
    const int64_t steps = knob_drag(k, dx, dy);
    app.windows.knob_angle = k.angle;
    // Stored even when no step results: two drags of 3 points give no step, then one step with 1
    // point left over.
    app.windows.knob_remainder = k.remainder;
    if (steps != 0) set_frequency(app, tuned_by(app.radio.active().frequency, steps, app.radio.vfo_step));
}

bool apply_tuning_keys(App &app, const plat::gui::WindowFacts &facts) {
    const bool left = facts.pressed(Key::Left), right = facts.pressed(Key::Right);
    const bool up = facts.pressed(Key::Up), down = facts.pressed(Key::Down);
    // Changed before tuning, so Left and Up in one frame at 1 kHz tune up by 10 kHz.
    app.radio.vfo_step = step_after_arrows(app.radio.vfo_step, left, right);
    if (up) set_frequency(app, app.radio.active().frequency + app.radio.vfo_step);
    // Below zero this wraps to a huge number, as in tuned_by.
    if (down) set_frequency(app, app.radio.active().frequency - app.radio.vfo_step);
    return left || right || up || down;
}

namespace {
void set_ptt_by_space(App &app, bool on) {
    // Keying needs an answering radio; unkeying passes in any case.
    if (on && !radio_answers(app)) return;
    const RadioCommand c = flag(RadioCommandKind::SetPtt, on);
    edit_radio(app, c);
    send_if_open(app, c);
}
} // namespace

InputEffect handle_vfo_input(App &app, const plat::gui::WindowFacts &facts, const VfoInput &where) {
    InputEffect fx;
    // Leaves out Space too, not just tuning.
    if (!app.link.radio_alive) return fx;
    if (where.hovered) {
        fx.repaint_soon = true;
        const int dir = wheel_direction(facts.scroll_raw.y);
        if (dir != 0) {
            set_frequency(app, tuned_by(app.radio.active().frequency, dir, app.radio.vfo_step));
            // The wheel does not go through knob_drag, so the knob is turned by hand here and its
            // leftover drag stays as it was.
            app.windows.knob_angle += static_cast<float>(dir) * 0.15f;
            fx.repaint_now = true;
        }
        // Keeps arrow keys meant for a text field from tuning.
        if (!facts.widget_has_keyboard && apply_tuning_keys(app, facts)) fx.repaint_now = true;
    }
    // Space: while the pointer is inside the window or the window has the keyboard.
    if (!facts.widget_has_keyboard && (where.pointer_inside || facts.focused)) {
        const bool press = facts.pressed(Key::Space), release = facts.released(Key::Space);
        // With the lock on, a press toggles transmit and the release is ignored; with it off,
        // transmit lasts as long as the key is held.
        if (app.radio.tx_lock) {
            if (press) {
                set_ptt_by_space(app, !app.radio.ptt);
                fx.repaint_now = true;
            }
        } else {
            // The test on ptt keeps a repeated press from sending the command again.
            if (press && !app.radio.ptt) {
                set_ptt_by_space(app, true);
                fx.repaint_now = true;
            }
            if (release && app.radio.ptt) {
                set_ptt_by_space(app, false);
                fx.repaint_now = true;
            }
        }
    }
    return fx;
}

// ---- Metering window ----

void set_filter(App &app, uint8_t filter) {
    const VfoValues &v = app.radio.active();
    // The filter travels with both mode and data mode, so each is sent again with its present
    // value.
    edit(app, RadioCommand::set_mode(v.mode, filter));
    edit(app, RadioCommand::set_data_mode(v.is_data_mode, filter));
}

void set_preamp(App &app, uint8_t preamp) {
    edit(app, RadioCommand::make(RadioCommandKind::SetPreamp, preamp));
}

void set_agc(App &app, uint8_t agc) {
    edit(app, RadioCommand::make(RadioCommandKind::SetAgc, agc));
}

void toggle_switch(App &app, Switch s) {
    const auto &r = app.radio;
    switch (s) {
    case Switch::NoiseBlanker: edit(app, flag(RadioCommandKind::SetNoiseBlanker, !r.noise_blanker)); break;
    case Switch::NoiseReduction: edit(app, flag(RadioCommandKind::SetNoiseReduction, !r.noise_reduction)); break;
    case Switch::Attenuator: edit(app, flag(RadioCommandKind::SetAttenuator, !r.attenuator)); break;
    case Switch::Tuner: edit(app, flag(RadioCommandKind::SetTuner, !r.tuner)); break;
    }
}

void toggle_gains_window(App &app) {
    app.windows.show_gains_window = !app.windows.show_gains_window;
}

// ---- Scope window ----

void toggle_scope_stream(App &app) {
    // Flipped first, because the command below sends the new value.
    app.scope.scope_enabled = !app.scope.scope_enabled;
    stamp_edit(app);
    send_if_open(app, flag(RadioCommandKind::SetScopeEnabled, app.scope.scope_enabled));
}

void pick_scope_span(App &app, uint32_t full_span_hz) {
    // Picking the current span again neither stamps an edit nor sends a command.
    if (full_span_hz == app.scope.scope_span) return;
    app.scope.scope_span = full_span_hz;
    stamp_edit(app);
    send_if_open(app, RadioCommand::set_scope_span(static_cast<int32_t>(full_span_hz)));
}

void pick_palette(App &app, uint8_t palette) {
    app.scope.scope_waterfall_palette = palette;
    // Must follow the assignment, so that the pixels are filled with the new palette.
    waterfall_fill_pixels(app.scope);
}

void scope_wheel(App &app, float raw_scroll_y) {
    const int dir = wheel_direction(raw_scroll_y);
    if (dir != 0) set_frequency(app, tuned_by(app.radio.active().frequency, dir, app.radio.vfo_step));
}

void scope_click(App &app, float x) {
    // On 14 074 000 Hz with a 100 kHz span, a click at x = 0.75 tunes to 14 099 000 Hz.
    set_frequency(app, cursor_frequency_hz(app.radio.active().frequency, app.scope.scope_span, x));
}

bool handle_scope_keys(App &app, const plat::gui::WindowFacts &facts) {
    // Needs the keyboard focus, whereas the VFO window takes its arrow keys from the pointer's
    // position.
    if (!app.link.radio_alive || !facts.focused || facts.widget_has_keyboard) return false;
    return apply_tuning_keys(app, facts);
}

} // namespace orvalis
