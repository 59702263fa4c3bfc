/*
 * Builds the desk's starting state from the database, the stored settings and the machine's ports.
 * app_new opens or borrows a connection, reads the rows into a map, and has read_desk_settings
 * turn that map into checked values; the station lists, waterfall and keyer status then build on
 * those values. The start goes on without a database, using defaults. Window sizes that had to be
 * raised are saved back at once, and a start locked out of its settings records what it began
 * with.
 */
#include "gui/app/app_new.hpp"

#include "comm/radio_items.hpp"
#include "comm/reply_parser.hpp"
#include "gui/app/info_text.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/settings/save_settings.hpp"
#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/waterfall_history_file.hpp"
#include "gui/scope/waterfall.hpp"
#include "platform/ports.hpp"

#include <cmath>
#include <cstdio>

namespace orvalis {

namespace {

// What the radio takes. A stored value it would refuse reads as the key's
// default, as an unreadable one does: the checks are those its replies and
// the proxy requests pass.
class RadioValues {
public:
    // Keeps a reference to the reader, so it must not outlive it. The model matters only through
    // its address, which selects the frequency range.
    RadioValues(const SettingsReader &r, RadioModel model) : r_(r), address_(radio_model_address(model)) {}

    uint64_t frequency(const std::string &key, uint64_t def) const {
        const uint64_t v = r_.u64(key, def);
        // The default is returned unchecked, so callers must pass one that suits the radio.
        return frequency_in_range(v, address_) ? v : def;
    }
    uint8_t filter(const std::string &key, uint8_t def) const {
        const uint8_t v = r_.u8(key, def);
        return is_filter_code(v) ? v : def;
    }
    // An item set with one byte from its lowest to its highest value.
    uint8_t ranged(const std::string &key, uint8_t def, RadioCommandKind kind) const {
        const uint8_t v = r_.u8(key, def);
        const RadioItem *it = radio_item(kind);
        // A kind without an item gives the default too, since there is then no range to check
        // against.
        return it && it->takes(v) ? v : def;
    }
    // One of the spans the radio reports.
    uint32_t scope_span(const std::string &key, uint32_t def) const {
        const uint32_t v = r_.u32(key, def);
        // The value is kept only if converting it to a half span and back gives the same number.
        // One that lands on a different span is replaced by the default, not rounded.
        return full_span_for_half(scope_half_span_for(static_cast<int32_t>(v))) == v ? v : def;
    }

private:
    const SettingsReader &r_;
    uint8_t address_;
};

void read_link_and_radio(App &a, const SettingsReader &r) {
    auto &l = a.link;
    auto &v = a.radio;
    auto &w = a.windows;
    auto &s = a.scope;
    auto &au = a.audio;
    const auto *model = r.find("selected_radio");
    // Read before the speed and the radio's values, since both depend on the model.
    l.selected_radio = model ? radio_model_from_text(*model) : RadioModel::Ic7300;
    const auto *theme = r.find("selected_theme");
    w.selected_theme = theme ? theme_from_text(*theme) : Theme::Dark;
    const auto *profile = r.find("performance_profile");
    w.performance_profile = profile ? performance_profile_from_text(*profile) : PerformanceProfile::Standard;
    // Without a stored port the first one found on the machine is taken, so available_ports must
    // be filled before this runs.
    l.port_name = r.text("port_name", l.available_ports.empty() ? "COM3" : l.available_ports.front());
    // A missing speed follows the model; a present unreadable one is 115200.
    l.baud_rate = r.u32("baud_rate", (!r.has("baud_rate") && l.selected_radio == RadioModel::Ic7100) ? 19200 : 115200);
    au.audio_input_device = r.text("audio_input_device", "");
    au.audio_output_device = r.text("audio_output_device", "");
    au.audio_monitor_device = r.text("audio_monitor_device", "");
    au.audio_mic_device = r.text("audio_mic_device", "");
    au.rx_audio_monitor = r.flag("rx_audio_monitor", false);
    // In the range of the radio the link runs with, when one does.
    const RadioValues radio(r, l.in_use().selected_radio);
    // These four values also serve as the defaults for each VFO at the end of this function.
    const uint64_t frequency = radio.frequency("frequency", 14074000);
    const Mode mode = r.mode("mode", Mode::Usb);
    const uint8_t filter = radio.filter("filter", 1);
    const bool is_data = r.flag("is_data_mode", false);
    v.vfo_step = r.u64("vfo_step", 10);
    v.af_gain = r.u8("af_gain", 60);
    v.rf_gain = r.u8("rf_gain", 255);
    v.squelch = r.u8("squelch", 0);
    v.mic_gain = r.u8("mic_gain", 128);
    v.rf_power = r.u8("rf_power", 255);
    v.comp_level = r.u8("comp_level", 128);
    v.monitor_level = r.u8("monitor_level", 128);
    v.preamp = radio.ranged("preamp", 0, RadioCommandKind::SetPreamp);
    v.attenuator = r.flag("attenuator", false);
    v.agc = radio.ranged("agc", 2, RadioCommandKind::SetAgc);
    v.tuner = r.flag("tuner", false);
    v.noise_blanker = r.flag("noise_blanker", false);
    v.noise_reduction = r.flag("noise_reduction", false);
    v.noise_blanker_level = r.u8("noise_blanker_level", 128);
    v.noise_reduction_level = r.u8("noise_reduction_level", 128);
    s.scope_show_window = r.flag("scope_show_window", false);
    // The scope is enabled only if its window is shown, so scope_show_window has to be read first.
    s.scope_enabled = r.flag("scope_enabled", false) && s.scope_show_window;
    s.scope_span = radio.scope_span("scope_span", 50000);
    s.scope_waterfall_offset = r.f32("scope_waterfall_offset", 25.0f);
    s.scope_waterfall_gain = r.f32("scope_waterfall_gain", 1.0f);
    s.scope_waterfall_palette = r.u8("scope_waterfall_palette", palette::kRainbow);
    s.scope_waterfall_width = r.u64("scope_waterfall_width", kDefaultWaterfallWidth);
    s.scope_waterfall_height = r.u64("scope_waterfall_height", kDefaultWaterfallHeight);
    w.show_vfo_window = r.flag("show_vfo_window", true);
    w.show_mid_window = r.flag("show_mid_window", true);
    w.show_right_window = r.flag("show_right_window", true);
    w.show_keyer_window = r.flag("show_keyer_window", false);
    w.show_clock_window = r.flag("show_clock_window", false);
    w.show_menu_window = r.flag("show_menu_window", false);
    w.show_mem_manager = r.flag("show_mem_manager", false);
    w.show_config_window = r.flag("show_config_window", false);
    w.show_info_window = r.flag("show_info_window", false);
    w.show_csv_manager = r.flag("show_csv_manager", false);
    w.show_gains_window = r.flag("show_gains_window", false);
    // Too large a size counts as unreadable; one below the floor is raised later.
    const auto size = [&](const std::string &key, float def) {
        const float v = r.f32(key, def);
        // A NaN fails this comparison as well and gives the default. Zero and negative sizes pass,
        // and enforce_size_floors raises them.
        return v <= kMaxStoredWindowSize ? v : def;
    };
    const auto offset = [&](const std::string &key, float def) {
        const float v = r.f32(key, def);
        // Offsets may be negative, so the limit applies to the distance from zero on either side.
        return std::abs(v) <= kMaxStoredWindowOffset ? v : def;
    };
    for (size_t i = 0; i < kWindowCount; ++i) {
        const auto &info = kWindowInfos[i];
        const std::string p = std::string(info.prefix) + "_window_";
        w.geometry[i].width = size(p + "width", info.width);
        w.geometry[i].height = size(p + "height", info.height);
    }
    for (size_t i = 0; i < kWindowCount; ++i) {
        const auto &info = kWindowInfos[i];
        const std::string p = std::string(info.prefix) + "_window_";
        w.geometry[i].x = offset(p + "x", info.x);
        w.geometry[i].y = offset(p + "y", info.y);
    }
    v.tx_lock = r.flag("tx_lock", false);
    v.usb_rx_level = r.u8("usb_rx_level", 128);
    v.usb_tx_level = r.u8("usb_tx_level", 128);
    v.active_vfo = r.u8("active_vfo", 0);
    v.split_active = r.flag("split_active", false);
    // A VFO without keys of its own takes the shared value: with frequency at 7100000 and no
    // frequency_a, the first VFO starts on 7100000. A stored frequency_a outside the radio's range
    // falls back the same way.
    for (size_t i = 0; i < v.vfos.size(); ++i) {
        const std::string vfo = i == 0 ? "_a" : "_b";
        v.vfos[i] = {radio.frequency("frequency" + vfo, frequency), r.mode("mode" + vfo, mode),
                     radio.filter("filter" + vfo, filter), r.flag("is_data_mode" + vfo, is_data)};
    }
}

void read_keyer(KeyerState &k, const SettingsReader &r) {
    for (size_t n = 0; n < k.memories.size(); ++n) {
        auto &m = k.memories[n];
        const KeyerKeys keys = keyer_keys(n);
        // Each default is the value the memory already holds, so a missing key leaves that field
        // as it was instead of resetting it.
        m.label = r.text(keys.label, m.label);
        m.duration = r.f32(keys.duration, m.duration);
        m.interval = r.f32(keys.interval, m.interval);
        m.datamode = r.flag(keys.datamode, m.datamode);
        m.mp3path = r.text(keys.mp3path, m.mp3path);
    }
}

// A picture that cannot be held (no row, no column, or above the pixel cap)
// falls back to the default size.
void settle_waterfall_size(ScopeState &s) {
    const uint64_t w = s.scope_waterfall_width, h = s.scope_waterfall_height;
    // The zero tests come first because h is the divisor. Dividing the cap avoids the product,
    // which can wrap: 2^40 by 2^40 would come out as 0 in 64 bits and pass as small.
    if (w == 0 || h == 0 || w > kMaxWaterfallPixels / h) {
        s.scope_waterfall_width = kDefaultWaterfallWidth;
        s.scope_waterfall_height = kDefaultWaterfallHeight;
    }
}

// Both dimensions take the floor when either is below it.
bool enforce_size_floors(WindowsState &w) {
    bool corrected = false;
    for (size_t i = 0; i < kWindowCount; ++i) {
        auto &g = w.geometry[i];
        const auto &info = kWindowInfos[i];
        // With a floor of 200 by 100, a stored 500 by 50 becomes 200 by 100, so the wide side
        // shrinks as well. The result tells the caller that something changed and is worth saving.
        if (g.width < info.floor_width || g.height < info.floor_height) {
            g.width = info.floor_width;
            g.height = info.floor_height;
            corrected = true;
        }
    }
    return corrected;
}

void read_connection(LinkState &l, const SettingsReader &r) {
    l.connection_mode = connection_mode_from_text(r.text("connection_mode", "Local"));
    // Port 0 is no port to listen on or to reach: it reads as the default.
    l.network_server_port = r.u16("network_server_port", 50005);
    if (l.network_server_port == 0) l.network_server_port = 50005;
    l.network_client_ip = r.text("network_client_ip", "127.0.0.1");
    // Loaded here so that a stored proxy list survives the next save.
    l.proxy_port_name = r.text("proxy_port_name", "");
}

} // namespace

// Applies the reader's values to an existing desk and returns true when a window had to be raised
// to its floor. The waterfall size and the window sizes are settled only after read_link_and_radio
// has filled them, and the caller decides whether to save the correction.
bool read_desk_settings(App &a, const SettingsReader &r) {
    read_link_and_radio(a, r);
    frequency_is_the_radios(a);
    read_keyer(a.keyer, r);
    a.keyer.keyer_chosen_device = r.text("keyer_chosen_device", kKeyerAutoDevice);
    settle_waterfall_size(a.scope);
    read_connection(a.link, r);
    return enforce_size_floors(a.windows);
}

std::vector<std::string> machine_port_names() {
    std::vector<std::string> names;
    auto ports = plat::list_ports();
    // A failed listing counts as no ports, and the port name then falls back to its fixed default.
    if (ports.ok())
        for (const auto &p : ports.value())
            names.push_back(p.name);
    return names;
}

plat::Result<Db> open_start_database(LockBudget budget) {
    // A handler supplied by the caller is kept; otherwise running out of the lock budget prints a
    // notice on the standard error.
    if (!budget.on_spent)
        budget.on_spent = [] {
            std::fprintf(stderr, "%s\n", kDatabaseLockedNotice);
            std::fflush(stderr);
        };
    return open_database(std::move(budget));
}

App app_new(const AppEnv &env) {
    App a;
    const plat::Clock &clock = env.clock ? *env.clock : plat::steady_clock();
    const auto now = clock.now();

    // Holds the connection opened here for the whole function, because db points into it. When env
    // supplies a database nothing is opened and own stays empty.
    std::optional<plat::Result<Db>> own;
    if (!env.database) own.emplace(open_start_database());
    // Null means that no connection could be opened. Each later use of the database tests for it.
    Db *db = env.database ? env.database : (own->ok() ? &own->value() : nullptr);

    a.link.available_ports = env.list_port_names ? env.list_port_names() : machine_port_names();
    if (db) a.lists.memories = load_memories(*db);
    SettingsMap map;
    // True only when the read failed and the wait for the lock was used up. Having no connection,
    // or a read that failed for another reason, does not count as locked out.
    const bool locked_out = db && !read_settings_rows(*db, map).ok() && db->lock_wait_spent();
    const SettingsReader r(map);

    a.keyer = KeyerState{};
    // Runs before the settings so that read_keyer starts from whatever this sets, and again after
    // them, when the stored device choice is in place.
    if (env.keyer_device_status) env.keyer_device_status(a.keyer);
    const bool sizes_raised = read_desk_settings(a, r);
    // Read here and not in read_desk_settings, so applying settings through that function alone
    // does not load this list.
    a.link.network_allowed_peers = r.text(kAllowedPeersKey, "");
    if (env.keyer_device_status) env.keyer_device_status(a.keyer);
    auto &v = a.radio;

    if (db) {
        // Both lookups need the active VFO's frequency, so they wait until the settings are read.
        a.lists.eibi_search_results = eibi_lookup(*db, "", v.active().frequency);
        a.lists.eibi_near_stations = eibi_stations_near(*db, v.active().frequency);
    }

    // The size has been settled by now, so the picture can be allocated. Stored rows then replace
    // the empty history and the pixels are drawn from them; without stored rows the fresh picture
    // stays.
    reset_waterfall_picture(a.scope, a.scope.scope_waterfall_width, a.scope.scope_waterfall_height);
    if (auto rows = read_waterfall_history(a.scope.scope_waterfall_width)) {
        a.scope.waterfall_history = std::move(*rows);
        waterfall_fill_pixels(a.scope);
    }

    a.lists.info_text = load_info_text();

    if (sizes_raised) {
        // Without a connection, own holds why none opened.
        const plat::Status st = db ? save_settings_pairs(*db, window_size_pairs(a.windows)) : own->error();
        if (st.ok()) {
            std::printf("%s\n", kSizeCorrectionNotice);
            std::fflush(stdout);
        } else if (!(db && db->lock_wait_spent())) { // a lock has been told already
            report_save_failure(a, kSettingsSaveTarget, st.error());
        }
    }

    a.lists.language = language_config_default();
    a.link.status_text = kStatusReady;
    // The guard against the radio's echo counts from the instant taken at the top of this
    // function, so the time spent loading is already part of its 500 ms.
    v.last_edit = now;
    a.link.last_push_time = now;
    if (locked_out) {
        SettingsMap start;
        // Taken last, once defaults and corrections have settled, so that a later save does not
        // mistake those adjustments for changes by the operator. If a key occurs twice, the later
        // pair wins.
        for (auto &p : settings_pairs(a))
            start.insert_or_assign(std::move(p.key), std::move(p.value));
        a.unread_settings_start = std::move(start);
    }
    return a;
}

} // namespace orvalis
