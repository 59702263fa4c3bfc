/*
 * Turns the state held in the App into ordered key/value texts and stores them, then writes the
 * waterfall history. A save has settings_pairs build the full list, pairs_to_save take out values
 * still untouched since a start that could not read the store, and save_settings_pairs write the
 * rest; the history follows whatever came of that. Failures of both writes end in
 * report_save_failure, which keeps the lines already told in the App. Key names are composed from
 * window prefixes and keyer indexes, so a changed spelling leaves the rows already stored under
 * the old name behind.
 */
#include "gui/app/settings/save_settings.hpp"

#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/waterfall_history_file.hpp"

#include <cstdio>

namespace orvalis {

namespace {

// Appends to a list it does not own, so the order of the calls is the order of the pairs and the
// list must outlive the writer. Flags, numbers and floats become text first and go through text().
class PairWriter {
public:
    explicit PairWriter(SettingsPairs &out) : out_(out) {}
    void text(std::string key, std::string_view v) { out_.push_back({std::move(key), std::string(v)}); }
    void flag(std::string key, bool on) { text(std::move(key), flag_text(on)); }
    void number(std::string key, uint64_t v) { text(std::move(key), std::to_string(v)); }
    void real(std::string key, float v) { text(std::move(key), float_text(v)); }

private:
    SettingsPairs &out_;
};

// A NaN fails the comparison and so gives the floor as well; std::max(v, floor) would let it
// through.
float at_least(float v, float floor) {
    return v >= floor ? v : floor;
}

// kWindowInfos and geometry are read with the same index, so the two must stay in the same window
// order. For a width of 250 and a floor_width of 300, floored writes 300 and otherwise 250 is
// written.
void put_sizes(PairWriter &w, const WindowsState &ws, bool floored) {
    for (size_t i = 0; i < kWindowCount; ++i) {
        const auto &info = kWindowInfos[i];
        const auto &g = ws.geometry[i];
        const std::string p = std::string(info.prefix) + "_window_";
        w.real(p + "width", floored ? at_least(g.width, info.floor_width) : g.width);
        w.real(p + "height", floored ? at_least(g.height, info.floor_height) : g.height);
    }
}

} // namespace

// The number is used as it comes, and settings_pairs counts from zero, so the first memory has
// keyer_label_0. The five texts fill KeyerKeys by position; as they share one type, a swap would
// compile and mix up the stored values.
KeyerKeys keyer_keys(size_t n) {
    const std::string s = std::to_string(n);
    return {"keyer_label_" + s, "keyer_duration_" + s, "keyer_interval_" + s, "keyer_datamode_" + s,
            "keyer_mp3path_" + s};
}

// Floors are left off here, so for a window smaller than its floor these values differ from the
// ones settings_pairs gives.
SettingsPairs window_size_pairs(const WindowsState &ws) {
    SettingsPairs out;
    PairWriter w(out);
    put_sizes(w, ws, false);
    return out;
}

SettingsPairs settings_pairs(const App &a) {
    SettingsPairs out;
    // The count only sizes the reservation: a further pair still goes in, at the price of a
    // reallocation.
    out.reserve(kSettingsPairCount);
    PairWriter w(out);
    const auto &l = a.link;
    const auto &v = a.radio;
    const auto &s = a.scope;
    const auto &ws = a.windows;
    const auto &au = a.audio;
    w.text("selected_radio", radio_model_text(l.selected_radio));
    w.text("selected_theme", theme_text(ws.selected_theme));
    w.text("performance_profile", performance_profile_text(ws.performance_profile));
    w.text("active_language", a.lists.language.active_language);
    w.text("port_name", l.port_name);
    w.number("baud_rate", l.baud_rate);
    w.text("audio_input_device", au.audio_input_device);
    w.text("audio_output_device", au.audio_output_device);
    w.text("audio_monitor_device", au.audio_monitor_device);
    w.text("audio_mic_device", au.audio_mic_device);
    w.flag("rx_audio_monitor", au.rx_audio_monitor);
    // The values of active() go under the plain keys; those of vfos[0] and vfos[1] follow further
    // down under the _a and _b keys.
    w.number("frequency", v.active().frequency);
    w.text("mode", mode_text(v.active().mode));
    w.number("filter", v.active().filter);
    w.flag("is_data_mode", v.active().is_data_mode);
    w.number("vfo_step", v.vfo_step);
    w.number("af_gain", v.af_gain);
    w.number("rf_gain", v.rf_gain);
    w.number("squelch", v.squelch);
    w.number("mic_gain", v.mic_gain);
    w.number("rf_power", v.rf_power);
    w.number("comp_level", v.comp_level);
    w.number("monitor_level", v.monitor_level);
    w.number("preamp", v.preamp);
    w.flag("attenuator", v.attenuator);
    w.number("agc", v.agc);
    w.flag("tuner", v.tuner);
    w.flag("noise_blanker", v.noise_blanker);
    w.flag("noise_reduction", v.noise_reduction);
    w.number("noise_blanker_level", v.noise_blanker_level);
    w.number("noise_reduction_level", v.noise_reduction_level);
    w.flag("scope_show_window", s.scope_show_window);
    w.flag("scope_enabled", s.scope_enabled);
    w.number("scope_span", s.scope_span);
    w.real("scope_waterfall_offset", s.scope_waterfall_offset);
    w.real("scope_waterfall_gain", s.scope_waterfall_gain);
    w.number("scope_waterfall_palette", s.scope_waterfall_palette);
    w.number("scope_waterfall_width", s.scope_waterfall_width);
    w.number("scope_waterfall_height", s.scope_waterfall_height);
    w.flag("show_vfo_window", ws.show_vfo_window);
    w.flag("show_mid_window", ws.show_mid_window);
    w.flag("show_right_window", ws.show_right_window);
    w.flag("show_keyer_window", ws.show_keyer_window);
    w.flag("show_clock_window", ws.show_clock_window);
    w.flag("show_menu_window", ws.show_menu_window);
    w.flag("show_mem_manager", ws.show_mem_manager);
    w.flag("show_config_window", ws.show_config_window);
    w.flag("show_info_window", ws.show_info_window);
    w.flag("show_csv_manager", ws.show_csv_manager);
    w.flag("show_gains_window", ws.show_gains_window);
    // Sizes of all windows come first and positions in a second pass, so the four keys of one
    // window are not next to each other. Positions have no floor.
    put_sizes(w, ws, true);
    for (size_t i = 0; i < kWindowCount; ++i) {
        const std::string p = std::string(kWindowInfos[i].prefix) + "_window_";
        w.real(p + "x", ws.geometry[i].x);
        w.real(p + "y", ws.geometry[i].y);
    }
    w.flag("tx_lock", v.tx_lock);
    w.number("usb_rx_level", v.usb_rx_level);
    w.number("usb_tx_level", v.usb_tx_level);
    w.number("active_vfo", v.active_vfo);
    w.flag("split_active", v.split_active);
    const VfoValues &va = v.vfos[0], &vb = v.vfos[1];
    w.number("frequency_a", va.frequency);
    w.number("frequency_b", vb.frequency);
    w.text("mode_a", mode_text(va.mode));
    w.text("mode_b", mode_text(vb.mode));
    w.number("filter_a", va.filter);
    w.number("filter_b", vb.filter);
    w.flag("is_data_mode_a", va.is_data_mode);
    w.flag("is_data_mode_b", vb.is_data_mode);
    w.text("connection_mode", connection_mode_text(l.connection_mode));
    w.number("network_server_port", l.network_server_port);
    w.text("network_client_ip", l.network_client_ip);
    // Each memory adds five pairs, so the length of the list follows the number of memories.
    for (size_t n = 0; n < a.keyer.memories.size(); ++n) {
        const auto &m = a.keyer.memories[n];
        const KeyerKeys k = keyer_keys(n);
        w.text(k.label, m.label);
        w.real(k.duration, m.duration);
        w.real(k.interval, m.interval);
        w.flag(k.datamode, m.datamode);
        w.text(k.mp3path, m.mp3path);
    }
    w.text("keyer_chosen_device", a.keyer.keyer_chosen_device);
    w.text("proxy_port_name", l.proxy_port_name);
    return out;
}

namespace {

// Every pair, less those still as a start that could not read the stored
// values left them.
SettingsPairs pairs_to_save(App &a) {
    SettingsPairs pairs = settings_pairs(a);
    // Taken by reference because the erasures below must last in the App from one save to the
    // next.
    auto &start = a.unread_settings_start;
    if (!start) return pairs;
    // A value equal to its start text is held back, so that it does not overwrite a stored row
    // that could not be read. Once it differs, its key leaves the start map and the pair is saved
    // from then on, even if it returns to the old value: with a start of 50, a gain still at 50 is
    // dropped, 60 is written, and a later 50 is written too. The key also stays out of the map
    // when the store then fails, so the next save includes the pair again.
    std::erase_if(pairs, [&](const SettingsPair &p) {
        auto it = start->find(p.key);
        if (it == start->end()) return false;
        if (it->second == p.value) return true;
        start->erase(it);
        return false;
    });
    return pairs;
}

} // namespace

void save_settings(App &a) {
    const SettingsPairs pairs = pairs_to_save(a);
    // The list is empty when every value is still as the start left it; there is then no reason to
    // open the database.
    if (!pairs.empty()) {
        if (auto st = save_settings_pairs(pairs); !st.ok()) report_save_failure(a, kSettingsSaveTarget, st.error());
    }
    if (auto st = write_waterfall_history(a.scope.waterfall_history); !st.ok())
        report_save_failure(a, kHistorySaveTarget, st.error());
}

void report_save_failure(const App &a, const std::string &what, const plat::Error &e) {
    const std::string line = "⚠️ Échec de la sauvegarde " + what + " : " + e.text;
    // insert gives false in second for a line already in the set. The error text is part of the
    // line, so the same target failing for another reason is told again. The set is changed
    // through a const App, so it has to stay writable there.
    if (!a.save_failures.told.insert(line).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
    // Puts the line out at once even where stderr has been given a buffer.
    std::fflush(stderr);
}

} // namespace orvalis
