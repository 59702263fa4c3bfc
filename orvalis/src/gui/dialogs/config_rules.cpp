/*
 * Keeps the decisions of the configuration rows apart from their drawing: constant tables supply
 * the choices, config_rows turns the link state into flags for the rows, and the change functions
 * write fields of App. Plain single-field changes go through store, while the TCP port, radio
 * model and RX monitoring write their fields themselves because their rules differ. The renderer
 * has no field in App, so it is read from a settings map and written straight to the settings
 * store. The port listing only replaces a list in memory.
 */
#include "gui/dialogs/config_rules.hpp"

#include "common/text_util.hpp"
#include "gui/app/app.hpp"
#include "gui/app/audio/audio_bridges.hpp"
#include "gui/app/desk_services.hpp"
#include "gui/app/settings/setting_forms.hpp"
#include "gui/app/translations.hpp"

namespace orvalis {

namespace {

// Stores v in field and saves when it differs.
template <class T> bool store(App &app, T &field, const T &v) {
    // Picking the entry already in force ends here, so it costs no save.
    if (field == v) return false;
    field = v;
    desk_save(app);
    return true;
}

// Only the test is trimmed: a field of blanks gives the translated text, while " COM3 " comes back
// with its blanks.
std::string translated_or(const std::string &field, const LanguageConfig &lang, const char *empty_key) {
    if (trim_ws(field).empty()) return tr(lang, empty_key);
    return field;
}

} // namespace

const std::array<ConnectionChoice, 3> kConnectionChoices{{
    {ConnectionMode::Local, "Local (USB COM)"},
    {ConnectionMode::Server, "Serveur Réseau (Hôte)"},
    {ConnectionMode::Client, "Client Réseau (Distant)"},
}};

// A mode missing from the table reads as the first row's label, so the result is never null.
const char *connection_mode_label(ConnectionMode m) {
    for (const auto &c : kConnectionChoices)
        if (c.mode == m) return c.label;
    return kConnectionChoices[0].label;
}

const std::array<LanguageChoice, 5> kLanguageChoices{{
    {"Français", "fr"},
    {"English", "en"},
    {"Deutsch", "de"},
    {"Italiano", "it"},
    {"Русский", "ru"},
}};

const char *language_display_name(std::string_view code) {
    for (const auto &l : kLanguageChoices)
        if (code == l.code) return l.name;
    return kLanguageChoices[0].name;
}

// profile_row takes the closed label by position, Dynamic from index 1, so the order of these rows
// must stay.
const std::array<ProfileChoice, 2> kProfileChoices{{
    {PerformanceProfile::Standard, "lbl_profile_standard"},
    {PerformanceProfile::Dynamic, "lbl_profile_dynamic"},
}};

const std::array<RendererRow, 2> kRendererRows{{
    {kRendererOpenGlText, "lbl_renderer_opengl"},
    {kRendererGpuText, "lbl_renderer_gpu"},
}};

// Member pointers let one drawing routine and choose_device serve all four fields. sound_rows puts
// its separator after index 1, so the two RX rows must stay first.
const std::array<DeviceRow, 4> kDeviceRows{{
    {"lbl_rx_audio_input", &AudioState::audio_input_device, false},
    {"lbl_rx_audio_output", &AudioState::audio_monitor_device, true},
    {"lbl_tx_audio_source", &AudioState::audio_mic_device, false},
    {"lbl_tx_audio_output", &AudioState::audio_output_device, true},
}};

// With no link open, Client mode gives editable, remote_group and client_address true but
// serial_editable false. Once a link opens, both editable flags turn false whatever the mode, and
// the network group stays visible.
ConfigRows config_rows(const App &app) {
    const auto &l = app.link;
    ConfigRows r{};
    r.editable = !l.link_open;
    r.serial_editable = r.editable && l.connection_mode != ConnectionMode::Client;
    r.remote_group = l.connection_mode != ConnectionMode::Local;
    r.client_address = l.connection_mode == ConnectionMode::Client;
    r.disconnect_notice = l.link_open;
    return r;
}

std::string device_closed_text(const std::string &field, const LanguageConfig &lang) {
    return translated_or(field, lang, "lbl_system_default");
}

std::string proxy_closed_text(const std::string &field, const LanguageConfig &lang) {
    return translated_or(field, lang, "lbl_disabled");
}

std::string baud_text(uint32_t baud) {
    return std::to_string(baud);
}

std::optional<uint16_t> parse_tcp_port(std::string_view text) {
    // The limit of 65535 is what lets the cast below keep the whole value: "65536" is refused here
    // rather than wrapping to 0.
    const auto v = parse_unsigned(text, 65535);
    if (!v || *v == 0) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

// Unlike store, this saves even when the port read equals the stored one.
bool commit_tcp_port(App &app, std::string_view text) {
    const auto port = parse_tcp_port(text);
    if (!port) return false;
    app.link.network_server_port = *port;
    desk_save(app);
    return true;
}

uint32_t baud_for_model(RadioModel m) {
    return m == RadioModel::Ic7100 ? 19200 : 115200;
}

bool choose_connection_mode(App &app, ConnectionMode m) {
    return store(app, app.link.connection_mode, m);
}

// Model and speed are set before one save, so the new model is never saved with the old speed.
// Going from Ic7100 to Ic7300 turns 19200 into 115200; picking the same model again returns early
// and keeps a speed chosen by hand.
bool choose_radio_model(App &app, RadioModel m) {
    if (app.link.selected_radio == m) return false;
    app.link.selected_radio = m;
    app.link.baud_rate = baud_for_model(m);
    desk_save(app);
    return true;
}

bool choose_serial_port(App &app, const std::string &name) {
    return store(app, app.link.port_name, name);
}

bool choose_baud_rate(App &app, uint32_t baud) {
    return store(app, app.link.baud_rate, baud);
}

bool choose_profile(App &app, PerformanceProfile p) {
    return store(app, app.windows.performance_profile, p);
}

bool choose_language(App &app, const std::string &code) {
    return store(app, app.lists.language.active_language, code);
}

bool choose_proxy_ports(App &app, const std::string &names) {
    return store(app, app.link.proxy_port_name, names);
}

bool choose_device(App &app, std::string AudioState::*field, const std::string &name) {
    return store(app, app.audio.*field, name);
}

// There is no comparison with the old flag: each call saves and then starts or stops the bridge,
// even when the value is the same.
void set_rx_monitoring(App &app, bool on) {
    app.audio.rx_audio_monitor = on;
    desk_save(app);
    if (on)
        begin_rx_bridge(app);
    else
        stop_rx_bridge(app);
}

// One filled list is enough to skip the listing, so a machine with outputs but no inputs is not
// listed again each frame.
void refresh_devices_when_none(App &app) {
    if (app.audio.input_device_names.empty() && app.audio.output_device_names.empty()) refresh_audio_devices(app);
}

// A listing that succeeds with no ports empties the stored list; only a failed one keeps the old
// names.
bool apply_port_listing(App &app, const plat::Result<std::vector<plat::PortInfo>> &listing) {
    if (!listing.ok()) return false;
    std::vector<std::string> names;
    names.reserve(listing.value().size());
    for (const auto &p : listing.value())
        names.push_back(p.name);
    app.link.available_ports = std::move(names);
    return true;
}

std::string current_renderer(const SettingsMap &settings) {
    const auto it = settings.find(kGraphicsRendererKey);
    return it == settings.end() ? std::string(kRendererOpenGlText) : it->second;
}

const char *renderer_label_key(std::string_view current) {
    return current == kRendererGpuText ? kRendererRows[1].label_key : kRendererRows[0].label_key;
}

bool choose_renderer(std::string_view current, const char *value) {
    // Comparing a string_view with value compares the characters, not the pointers, so equal text
    // from another source counts as unchanged.
    if (current == value) return false;
    (void)save_settings_pairs({{kGraphicsRendererKey, value}});
    return true;
}

} // namespace orvalis
