#include "gui/view/view_actions.hpp"

#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/scope/waterfall.hpp"
#include "gui/view/scope_math.hpp"
#include "gui/view/tuning.hpp"

#include <utility>

namespace orvalis {

using plat::gui::Key;

namespace {
bool vfo_b(const App &app) {
    return app.radio.active_vfo != 0;
}

RadioCommand flag(RadioCommandKind k, bool on) {
    return RadioCommand::flag(k, on);
}
} // namespace

void send_if_answering(App &app, const RadioCommand &command) {
    if (app.link.link_open && app.link.radio_alive) send_command(app, command);
}

void send_if_open(App &app, const RadioCommand &command) {
    if (app.link.link_open) send_command(app, command);
}

void stamp_edit(App &app) {
    app.radio.last_edit = desk_now();
}

// ---- VFO window ----

void select_vfo(App &app, uint8_t vfo) {
    stamp_edit(app);
    app.radio.active_vfo = vfo ? 1 : 0;
    load_active_vfo(app);
    send_if_answering(app, RadioCommand::make(RadioCommandKind::SelectVfo, app.radio.active_vfo));
}

// As the radio does on 07 B0: A and B exchange their contents and the
// selected VFO stays selected.
void swap_vfo(App &app) {
    auto &r = app.radio;
    stamp_edit(app);
    std::swap(r.frequency_a, r.frequency_b);
    std::swap(r.mode_a, r.mode_b);
    std::swap(r.filter_a, r.filter_b);
    std::swap(r.is_data_mode_a, r.is_data_mode_b);
    load_active_vfo(app);
    send_if_answering(app, RadioCommand::make(RadioCommandKind::SwapVfo));
}

void equalize_vfo(App &app) {
    auto &r = app.radio;
    stamp_edit(app);
    if (vfo_b(app)) {
        r.frequency_a = r.frequency_b;
        r.mode_a = r.mode_b;
        r.filter_a = r.filter_b;
        r.is_data_mode_a = r.is_data_mode_b;
    } else {
        r.frequency_b = r.frequency_a;
        r.mode_b = r.mode_a;
        r.filter_b = r.filter_a;
        r.is_data_mode_b = r.is_data_mode_a;
    }
    send_if_answering(app, RadioCommand::make(RadioCommandKind::EqualizeVfo));
}

void toggle_split(App &app) {
    stamp_edit(app);
    app.radio.split_active = !app.radio.split_active;
    send_if_answering(app, flag(RadioCommandKind::SetSplit, app.radio.split_active));
}

void set_vfo_mode(App &app, Mode mode) {
    auto &r = app.radio;
    stamp_edit(app);
    r.mode = mode;
    (vfo_b(app) ? r.mode_b : r.mode_a) = mode;
    send_if_answering(app, RadioCommand::set_mode(mode, r.filter));
    send_if_answering(app, flag(RadioCommandKind::SetDataMode, r.is_data_mode));
}

void toggle_data_mode(App &app) {
    auto &r = app.radio;
    stamp_edit(app);
    r.is_data_mode = !r.is_data_mode;
    (vfo_b(app) ? r.is_data_mode_b : r.is_data_mode_a) = r.is_data_mode;
    send_if_answering(app, flag(RadioCommandKind::SetDataMode, r.is_data_mode));
}

void toggle_ptt_button(App &app) {
    stamp_edit(app);
    app.radio.ptt = !app.radio.ptt;
    send_if_answering(app, flag(RadioCommandKind::SetPtt, app.radio.ptt));
}

void toggle_tx_lock(App &app) {
    stamp_edit(app);
    app.radio.tx_lock = !app.radio.tx_lock;
}

void turn_knob(App &app, float dx, float dy) {
    KnobState k{app.windows.knob_angle, app.windows.knob_remainder};
    const int64_t steps = knob_drag(k, dx, dy);
    app.windows.knob_angle = k.angle;
    app.windows.knob_remainder = k.remainder;
    if (steps != 0) set_frequency(app, tuned_by(app.radio.frequency, steps, app.radio.vfo_step));
}

bool apply_tuning_keys(App &app, const plat::gui::WindowFacts &facts) {
    const bool left = facts.pressed(Key::Left), right = facts.pressed(Key::Right);
    const bool up = facts.pressed(Key::Up), down = facts.pressed(Key::Down);
    app.radio.vfo_step = step_after_arrows(app.radio.vfo_step, left, right);
    if (up) set_frequency(app, app.radio.frequency + app.radio.vfo_step);
    if (down) set_frequency(app, app.radio.frequency - app.radio.vfo_step);
    return left || right || up || down;
}

namespace {
void set_ptt_by_space(App &app, bool on) {
    stamp_edit(app);
    app.radio.ptt = on;
    send_if_open(app, flag(RadioCommandKind::SetPtt, on));
}
} // namespace

InputEffect handle_vfo_input(App &app, const plat::gui::WindowFacts &facts, const VfoInput &where) {
    InputEffect fx;
    if (!app.link.radio_alive) return fx;
    if (where.hovered) {
        fx.repaint_soon = true;
        const int dir = wheel_direction(facts.scroll_raw.y);
        if (dir != 0) {
            set_frequency(app, tuned_by(app.radio.frequency, dir, app.radio.vfo_step));
            app.windows.knob_angle += static_cast<float>(dir) * 0.15f;
            fx.repaint_now = true;
        }
        if (!facts.widget_has_keyboard && apply_tuning_keys(app, facts)) fx.repaint_now = true;
    }
    // Space: while the pointer is inside the window or the window has the keyboard.
    if (!facts.widget_has_keyboard && (where.pointer_inside || facts.focused)) {
        const bool press = facts.pressed(Key::Space), release = facts.released(Key::Space);
        if (app.radio.tx_lock) {
            if (press) {
                set_ptt_by_space(app, !app.radio.ptt);
                fx.repaint_now = true;
            }
        } else {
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
    auto &r = app.radio;
    stamp_edit(app);
    r.filter = filter;
    (vfo_b(app) ? r.filter_b : r.filter_a) = filter;
    send_if_answering(app, RadioCommand::set_mode(r.mode, filter));
    send_if_answering(app, flag(RadioCommandKind::SetDataMode, r.is_data_mode));
}

void set_preamp(App &app, uint8_t preamp) {
    stamp_edit(app);
    app.radio.preamp = preamp;
    send_if_answering(app, RadioCommand::make(RadioCommandKind::SetPreamp, preamp));
}

void set_agc(App &app, uint8_t agc) {
    stamp_edit(app);
    app.radio.agc = agc;
    send_if_answering(app, RadioCommand::make(RadioCommandKind::SetAgc, agc));
}

void toggle_switch(App &app, Switch s) {
    auto &r = app.radio;
    stamp_edit(app);
    bool *field = nullptr;
    RadioCommandKind kind{};
    switch (s) {
    case Switch::NoiseBlanker: field = &r.noise_blanker, kind = RadioCommandKind::SetNoiseBlanker; break;
    case Switch::NoiseReduction: field = &r.noise_reduction, kind = RadioCommandKind::SetNoiseReduction; break;
    case Switch::Attenuator: field = &r.attenuator, kind = RadioCommandKind::SetAttenuator; break;
    case Switch::Tuner: field = &r.tuner, kind = RadioCommandKind::SetTuner; break;
    }
    *field = !*field;
    send_if_answering(app, flag(kind, *field));
}

void toggle_gains_window(App &app) {
    app.windows.show_gains_window = !app.windows.show_gains_window;
}

// ---- Scope window ----

void toggle_scope_stream(App &app) {
    app.scope.scope_enabled = !app.scope.scope_enabled;
    stamp_edit(app);
    send_if_open(app, flag(RadioCommandKind::SetScopeEnabled, app.scope.scope_enabled));
}

void pick_scope_span(App &app, uint32_t full_span_hz) {
    if (full_span_hz == app.scope.scope_span) return;
    app.scope.scope_span = full_span_hz;
    stamp_edit(app);
    send_if_open(app, RadioCommand::set_scope_span(static_cast<int32_t>(full_span_hz)));
}

void pick_palette(App &app, uint8_t palette) {
    app.scope.scope_waterfall_palette = palette;
    waterfall_fill_pixels(app.scope);
}

void scope_wheel(App &app, float raw_scroll_y) {
    const int dir = wheel_direction(raw_scroll_y);
    if (dir != 0) set_frequency(app, tuned_by(app.radio.frequency, dir, app.radio.vfo_step));
}

void scope_click(App &app, float x) {
    set_frequency(app, cursor_frequency_hz(app.radio.frequency, app.scope.scope_span, x));
}

bool handle_scope_keys(App &app, const plat::gui::WindowFacts &facts) {
    if (!app.link.radio_alive || !facts.focused || facts.widget_has_keyboard) return false;
    return apply_tuning_keys(app, facts);
}

} // namespace orvalis
