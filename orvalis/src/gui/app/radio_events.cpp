#include "gui/app/radio_events.hpp"

#include "database/memories_db.hpp"
#include "gui/app/app.hpp"
#include "gui/app/link_control.hpp"
#include "gui/scope/waterfall.hpp"

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace orvalis {

namespace {

using K = RadioCommandKind;
using T = RadioEventTag;

// Per-drain bookkeeping.
struct Drain {
    Repaints repaint;
    bool asleep = false;
    bool eibi_refresh = false;
    std::optional<std::string> failure;
};

bool answering(const App &app) {
    return app.link.link_open && app.link.radio_alive;
}

std::optional<Mode> mode_of_code(uint8_t code) {
    switch (code) {
    case 0: return Mode::Lsb;
    case 1: return Mode::Usb;
    case 2: return Mode::Am;
    case 3: return Mode::Cw;
    case 5: return Mode::Fm;
    default: return std::nullopt;
    }
}

// Stores v when it differs; true when it did.
template <class F, class V> bool store(F &field, V v) {
    const F nv = static_cast<F>(v);
    if (field == nv) return false;
    field = nv;
    return true;
}

void vfo_and_frame(Drain &d) {
    d.repaint.vfo = true;
    d.repaint.root = true;
}

void level_changed(const App &app, Drain &d) {
    d.repaint.root = true;
    if (app.windows.show_gains_window) d.repaint.gains = true;
}

// Reports that set one level or switch of the radio state.
struct LevelRow {
    T tag;
    uint8_t RadioState::*field;
    bool vfo_window; // else the gains window when shown
};
constexpr LevelRow kLevels[] = {
    {T::AfGain, &RadioState::af_gain, false},
    {T::RfGain, &RadioState::rf_gain, false},
    {T::Squelch, &RadioState::squelch, false},
    {T::RfPower, &RadioState::rf_power, false},
    {T::MicGain, &RadioState::mic_gain, false},
    {T::CompLevel, &RadioState::comp_level, false},
    {T::MonitorLevel, &RadioState::monitor_level, false},
    {T::NbLevel, &RadioState::noise_blanker_level, false},
    {T::NrLevel, &RadioState::noise_reduction_level, false},
    {T::UsbRxLevel, &RadioState::usb_rx_level, false},
    {T::UsbTxLevel, &RadioState::usb_tx_level, false},
    {T::Preamp, &RadioState::preamp, true},
    {T::Agc, &RadioState::agc, true},
};
struct SwitchRow {
    T tag;
    bool RadioState::*field;
};
constexpr SwitchRow kSwitches[] = {
    {T::Split, &RadioState::split_active},
    {T::Attenuator, &RadioState::attenuator},
    {T::Tuner, &RadioState::tuner},
    {T::NoiseBlanker, &RadioState::noise_blanker},
    {T::NoiseReduction, &RadioState::noise_reduction},
};

void apply_setting(App &app, const RadioEvent &e, Drain &d) {
    auto &r = app.radio;
    for (const auto &row : kLevels)
        if (row.tag == e.tag) {
            if (!store(r.*row.field, e.value)) return;
            if (row.vfo_window)
                vfo_and_frame(d);
            else
                level_changed(app, d);
            return;
        }
    for (const auto &row : kSwitches)
        if (row.tag == e.tag) {
            if (store(r.*row.field, e.flag)) vfo_and_frame(d);
            return;
        }
}

// What the link says of itself, which no radio answered.
bool from_the_link(T tag) {
    return tag == T::Status || tag == T::PortError;
}

bool guarded(T tag) {
    return tag != T::Meter && tag != T::ScopeLine && !from_the_link(tag);
}

void first_report(App &app, Drain &d) {
    auto &l = app.link;
    l.radio_alive = true;
    l.bridge_active = l.connection_mode != ConnectionMode::Local;
    l.reconnect_allowance = 0;
    d.repaint.root = true;
    for (const auto &c : state_push_commands(app))
        if (!send_command(app, c)) break;
}

void apply_status(App &app, const std::string &text, Drain &d) {
    const bool failure =
        app.link.connection_mode == ConnectionMode::Local || text.find(kServerLostMarker) != std::string::npos;
    if (failure)
        d.failure = text;
    else
        d.asleep = true;
}

// In receive the radio reads 0 on its transmit meters, and the link stops
// polling them: a receive report clears them, as meters pass the edit guard.
void clear_transmit_meters(App &app, Drain &d) {
    auto &r = app.radio;
    bool changed = false;
    for (uint8_t *m : {&r.po_meter, &r.swr_meter, &r.alc_meter, &r.comp_meter})
        changed = store(*m, 0) || changed;
    if (changed && app.windows.show_mid_window) d.repaint.mid = true;
}

void apply_event(App &app, const RadioEvent &e, plat::Instant now, Drain &d) {
    auto &r = app.radio;
    if (!from_the_link(e.tag) && !app.link.radio_alive) first_report(app, d);
    if (e.tag == T::Transmit && !e.flag) clear_transmit_meters(app, d);
    if (guarded(e.tag) && now - r.last_edit < kEditGuard) return;
    const bool b = r.active_vfo != 0;
    switch (e.tag) {
    case T::Frequency: {
        (b ? r.frequency_b : r.frequency_a) = e.frequency;
        const bool changed = store(r.frequency, e.frequency);
        r.frequency_text = frequency_mhz_text(r.frequency);
        // The radio is already there: the frame must not push an older value back.
        app.link.last_sent_frequency = e.frequency;
        if (changed) {
            vfo_and_frame(d);
            d.eibi_refresh = true;
        }
        break;
    }
    case T::OperatingMode: {
        const auto mode = mode_of_code(e.mode);
        if (!mode) break;
        (b ? r.mode_b : r.mode_a) = *mode;
        (b ? r.filter_b : r.filter_a) = e.filter;
        (b ? r.is_data_mode_b : r.is_data_mode_a) = e.data;
        bool changed = store(r.mode, *mode);
        changed = store(r.filter, e.filter) || changed;
        changed = store(r.is_data_mode, e.data) || changed;
        if (changed) vfo_and_frame(d);
        break;
    }
    case T::ActiveVfo: {
        const bool changed = store(r.active_vfo, e.flag ? 1 : 0);
        load_active_vfo(app);
        if (changed) vfo_and_frame(d);
        break;
    }
    case T::Meter: {
        uint8_t *field = nullptr;
        switch (e.meter) {
        case 0x02: field = &r.s_meter; break;
        case 0x11: field = &r.po_meter; break;
        case 0x12: field = &r.swr_meter; break;
        case 0x13: field = &r.alc_meter; break;
        case 0x14: field = &r.comp_meter; break;
        default: break;
        }
        // Only the metering window shows the meters.
        if (field && store(*field, e.value) && app.windows.show_mid_window) d.repaint.mid = true;
        break;
    }
    case T::Transmit:
        if (store(r.ptt, e.flag)) {
            d.repaint.mid = true;
            d.repaint.root = true;
            send_rc28_state(app);
        }
        break;
    case T::ScopeLine: // only the scope window shows the sweeps and the span
        if (!e.line.empty()) apply_scope_line(app.scope, e.line);
        if (app.scope.scope_show_window) d.repaint.scope = true;
        break;
    case T::ScopeSpan:
        if (store(app.scope.scope_span, e.span) && app.scope.scope_show_window) d.repaint.scope = true;
        break;
    case T::Status: apply_status(app, e.text, d); break;
    case T::PortError: // the root bar shows it; the link goes on trying
        if (store(app.link.port_error, e.text)) d.repaint.root = true;
        break;
    default: apply_setting(app, e, d); break;
    }
}

} // namespace

void apply_rc28_event(App &app, KnobButtons &buttons, Rc28Event e) {
    auto &r = app.radio;
    switch (rc28_event_tag(e)) {
    case Rc28EventTag::Connected:
        app.link.rc28_connected = rc28_event_connected(e);
        send_rc28_state(app);
        break;
    case Rc28EventTag::Rotate: {
        constexpr __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
        __int128 sum = static_cast<__int128>(static_cast<int64_t>(r.frequency)) +
                       static_cast<__int128>(rc28_event_steps(e)) * static_cast<__int128>(r.vfo_step);
        sum = sum < lo ? lo : (sum > hi ? hi : sum);
        set_frequency(app, static_cast<uint64_t>(static_cast<int64_t>(sum)));
        break;
    }
    case Rc28EventTag::Buttons: {
        const bool tx = rc28_event_tx(e), f1 = rc28_event_f1(e), f2 = rc28_event_f2(e);
        if (tx != r.ptt) {
            r.ptt = tx;
            if (answering(app)) send_command(app, RadioCommand::flag(K::SetPtt, tx));
            send_rc28_state(app);
        }
        // A report that only another button caused must not toggle again.
        if (f1 && !buttons.f1) {
            r.active_vfo = r.active_vfo != 0 ? 0 : 1;
            if (answering(app)) send_command(app, RadioCommand::make(K::SelectVfo, r.active_vfo));
        }
        if (f2 && !buttons.f2) {
            r.tuner = !r.tuner;
            if (answering(app)) send_command(app, RadioCommand::flag(K::SetTuner, r.tuner));
        }
        buttons.f1 = f1;
        buttons.f2 = f2;
        break;
    }
    }
}

void drain_rc28(App &app, KnobButtons &buttons) {
    auto &rx = app.link.rc28_event_rx;
    while (rx) {
        auto e = rx->try_recv();
        if (!e) break;
        apply_rc28_event(app, buttons, *e);
    }
}

std::vector<RadioCommand> state_push_commands(const App &app) {
    const auto &r = app.radio;
    const auto &s = app.scope;
    auto lvl = [](K k, uint8_t v) { return RadioCommand::make(k, v); };
    auto flag = [](K k, bool on) { return RadioCommand::flag(k, on); };
    return {
        lvl(K::SelectVfo, 0),
        RadioCommand::set_frequency(r.frequency_a),
        RadioCommand::set_mode(r.mode_a, r.filter_a),
        flag(K::SetDataMode, r.is_data_mode_a),
        lvl(K::SelectVfo, 1),
        RadioCommand::set_frequency(r.frequency_b),
        RadioCommand::set_mode(r.mode_b, r.filter_b),
        flag(K::SetDataMode, r.is_data_mode_b),
        lvl(K::SelectVfo, r.active_vfo),
        flag(K::SetSplit, r.split_active),
        lvl(K::SetAfGain, r.af_gain),
        lvl(K::SetRfGain, r.rf_gain),
        lvl(K::SetSquelch, r.squelch),
        lvl(K::SetMicGain, r.mic_gain),
        lvl(K::SetRfPower, r.rf_power),
        lvl(K::SetCompLevel, r.comp_level),
        lvl(K::SetMonitorLevel, r.monitor_level),
        lvl(K::SetPreamp, r.preamp),
        flag(K::SetAttenuator, r.attenuator),
        lvl(K::SetAgc, r.agc),
        flag(K::SetTuner, r.tuner),
        flag(K::SetNoiseBlanker, r.noise_blanker),
        flag(K::SetNoiseReduction, r.noise_reduction),
        lvl(K::SetNbLevel, r.noise_blanker_level),
        lvl(K::SetNrLevel, r.noise_reduction_level),
        flag(K::SetScopeEnabled, s.scope_enabled),
        RadioCommand::set_scope_span(static_cast<int32_t>(s.scope_span)),
        lvl(K::SetUsbRxLevel, r.usb_rx_level),
        lvl(K::SetUsbTxLevel, r.usb_tx_level),
        flag(K::SetPtt, r.ptt),
    };
}

Repaints drain_radio_events(App &app, plat::Instant now) {
    auto &l = app.link;
    if (!l.event_rx) return {};
    Drain d;
    while (l.event_rx) {
        auto e = l.event_rx->try_recv();
        if (!e) break;
        apply_event(app, *e, now, d);
    }
    if (d.asleep) {
        l.radio_alive = false;
        d.repaint.root = true;
        if (l.connection_mode == ConnectionMode::Client) l.bridge_active = false;
    }
    if (d.failure) {
        d.repaint.root = true;
        if (l.reconnect_allowance > 0) {
            --l.reconnect_allowance;
            disconnect_radio(app);
            l.reconnect_at = now + kReconnectDelay;
            l.status_text = kStatusReconnecting;
        } else {
            disconnect_radio(app);
            l.status_text = *d.failure;
        }
    }
    if (d.eibi_refresh) {
        app.lists.eibi_search_results = eibi_lookup(app.lists.eibi_search_text, app.radio.frequency);
        app.lists.eibi_near_stations = eibi_stations_near(app.radio.frequency);
    }
    return d.repaint;
}

} // namespace orvalis
