#include "gui/app/radio_events.hpp"

#include "comm/radio_items.hpp"
#include "database/memories_db.hpp"
#include "gui/app/app.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/link_control.hpp"
#include "gui/scope/waterfall.hpp"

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

constexpr uint8_t kShownMeters[] = {kMeterS, kMeterPo, kMeterSwr, kMeterAlc, kMeterComp};

// What the windows must show again after the picture went from `was` to
// what the desk now holds.
void note_changes(App &app, const RadioPicture &was, Drain &d) {
    const RadioPicture &r = app.radio;
    if (r.vfos != was.vfos || r.active_vfo != was.active_vfo) vfo_and_frame(d);
    // A VFO selected is no retuning: the lists stay as they are.
    if (r.active().frequency != was.active().frequency && r.active_vfo == was.active_vfo) d.eibi_refresh = true;
    for (const RadioItem &it : radio_items()) {
        if (it.tag == T::Transmit) continue;
        const bool changed = it.on ? r.*it.on != was.*it.on : r.*it.byte != was.*it.byte;
        if (!changed) continue;
        if (it.value == ItemValue::Level)
            level_changed(app, d);
        else
            vfo_and_frame(d);
    }
    if (r.ptt != was.ptt) {
        d.repaint.mid = true;
        d.repaint.root = true;
        send_rc28_state(app);
    }
    // Only the metering window shows the meters.
    if (app.windows.show_mid_window)
        for (uint8_t sub : kShownMeters)
            if (r.meter(sub) != was.meter(sub)) d.repaint.mid = true;
}

// What the link says of itself or of what it wrote and what became of it,
// which is no report of the radio's state.
bool from_the_link(T tag) {
    return tag == T::Status || tag == T::PortError || tag == T::Written || tag == T::Answered;
}

// A report the desk turned away, to be read again once its guard is over.
void hold_back(App &app, const RadioEvent &e) {
    app.radio.held_back_reports.set(static_cast<size_t>(e.tag));
}

bool guarded(T tag) {
    return tag != T::Meter && tag != T::ScopeLine && !from_the_link(tag);
}

void first_report(App &app, plat::Instant now, Drain &d) {
    auto &l = app.link;
    l.radio_alive = true;
    l.bridge_active = l.in_use().connection_mode != ConnectionMode::Local;
    l.reconnect_allowance = 0;
    d.repaint.root = true;
    push_radio_state(app, now);
}

void apply_status(App &app, const std::string &text, Drain &d) {
    const bool failure =
        app.link.in_use().connection_mode == ConnectionMode::Local || text.find(kServerLostMarker) != std::string::npos;
    if (failure)
        d.failure = text;
    else
        d.asleep = true;
}

void apply_event(App &app, const RadioEvent &e, plat::Instant now, Drain &d) {
    auto &r = app.radio;
    switch (e.tag) {
    case T::Status:
        // The picture no longer hears the radio: a refusal of what the desk
        // sends meanwhile puts back no transmit.
        r.take(e, now, kDeskOrigin);
        apply_status(app, e.text, d);
        return;
    case T::PortError: // the root bar shows it; the link goes on trying
        if (store(app.link.port_error, e.text)) d.repaint.root = true;
        return;
    default:
        if (!from_the_link(e.tag) && !app.link.radio_alive) {
            const RadioPicture was = r;
            first_report(app, now, d);
            note_changes(app, was, d);
        }
        break;
    }
    if (guarded(e.tag) && now - r.last_edit < kEditGuard) {
        hold_back(app, e);
        return;
    }
    switch (e.tag) {
    case T::ScopeLine: // only the scope window shows the sweeps and the span
        if (!e.line.empty()) apply_scope_line(app.scope, e.line);
        if (app.scope.scope_show_window) d.repaint.scope = true;
        return;
    case T::ScopeSpan:
        if (store(app.scope.scope_span, e.span) && app.scope.scope_show_window) d.repaint.scope = true;
        return;
    default: break;
    }
    const RadioPicture was = r;
    // The desk's own commands were taken into its picture when it sent them.
    const bool taken = r.take(e, now, kDeskOrigin);
    if (!taken && r.held_back(e.tag, now)) hold_back(app, e);
    // The radio holds that frequency already: the frame must not push an
    // older value back.
    if ((taken && e.tag == T::Frequency) || r.active_vfo != was.active_vfo ||
        r.active().frequency != was.active().frequency)
        frequency_is_the_radios(app);
    note_changes(app, was, d);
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
        __int128 sum = static_cast<__int128>(static_cast<int64_t>(r.active().frequency)) +
                       static_cast<__int128>(rc28_event_steps(e)) * static_cast<__int128>(r.vfo_step);
        sum = sum < lo ? lo : (sum > hi ? hi : sum);
        set_frequency(app, static_cast<uint64_t>(static_cast<int64_t>(sum)));
        break;
    }
    case Rc28EventTag::Buttons: {
        const bool tx = rc28_event_tx(e), f1 = rc28_event_f1(e), f2 = rc28_event_f2(e);
        // Transmit is kept only while the radio answers: a reconnect must not key it.
        if (tx != r.ptt && (radio_answers(app) || !tx)) {
            r.apply(RadioCommand::flag(K::SetPtt, tx), desk_now());
            if (radio_answers(app)) send_command(app, RadioCommand::flag(K::SetPtt, tx));
            send_rc28_state(app);
        }
        // A report that only another button caused must not toggle again.
        if (f1 && !buttons.f1) {
            const RadioCommand select = RadioCommand::make(K::SelectVfo, r.vfo_b() ? 0 : 1);
            r.apply(select, desk_now());
            frequency_is_the_radios(app);
            if (radio_answers(app)) send_command(app, select);
        }
        if (f2 && !buttons.f2) {
            const RadioCommand tuner = RadioCommand::flag(K::SetTuner, !r.tuner);
            r.apply(tuner, desk_now());
            if (radio_answers(app)) send_command(app, tuner);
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
    const VfoValues &a = r.vfos[0], &b = r.vfos[1];
    auto lvl = [](K k, uint8_t v) { return RadioCommand::make(k, v); };
    auto flag = [](K k, bool on) { return RadioCommand::flag(k, on); };
    return {
        lvl(K::SelectVfo, 0),
        RadioCommand::set_frequency(a.frequency),
        RadioCommand::set_mode(a.mode, a.filter),
        RadioCommand::set_data_mode(a.is_data_mode, a.filter),
        lvl(K::SelectVfo, 1),
        RadioCommand::set_frequency(b.frequency),
        RadioCommand::set_mode(b.mode, b.filter),
        RadioCommand::set_data_mode(b.is_data_mode, b.filter),
        lvl(K::SelectVfo, r.vfo_b() ? 1 : 0),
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
        flag(K::SetPtt, false),
    };
}

void push_radio_state(App &app, plat::Instant now, bool receive) {
    auto cs = state_push_commands(app);
    if (!receive) cs.pop_back();
    for (const auto &c : cs) {
        // Taken at once: a report from before the push must not undo it.
        app.radio.apply(c, now);
        if (!send_command(app, c)) return;
    }
    // The push wrote the selected VFO's frequency.
    frequency_is_the_radios(app);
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
        if (l.in_use().connection_mode == ConnectionMode::Client) {
            l.bridge_active = false;
            // A remote radio out of reach is not keyed by this desk: the
            // bridge switches off what a client it loses left on, and should
            // the server still hear this one, it asks for receive too.
            if (app.radio.ptt) {
                const RadioCommand off = RadioCommand::flag(K::SetPtt, false);
                app.radio.apply(off, now);
                send_command(app, off);
                d.repaint.mid = true;
                send_rc28_state(app);
            }
        }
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
        l.failure = *d.failure;
    }
    // What the radio has not told of since a refusal put it back, or since
    // a VFO select or exchange it took: ask it.
    for (const T tag : app.radio.take_untold())
        if (radio_answers(app)) read_again(app, tag);
    if (d.eibi_refresh) {
        app.lists.eibi_search_results = eibi_lookup(app.lists.eibi_search_text, app.radio.active().frequency);
        app.lists.eibi_near_stations = eibi_stations_near(app.radio.active().frequency);
    }
    return d.repaint;
}

} // namespace orvalis
