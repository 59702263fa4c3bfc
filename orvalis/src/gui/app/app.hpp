#pragma once
// The desk's whole state, owned and written by the GUI thread only. It is
// split into plain records so that logic can be tested without a window.
#include "comm/messages.hpp"
#include "comm/radio_picture.hpp"
#include "common/desk_types.hpp"
#include "database/memories_db.hpp"
#include "gui/app/keyer_state.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/translations.hpp"
#include "gui/app/window_keys.hpp"
#include "gui/scope/scope_state.hpp"
#include "platform/channel.hpp"
#include "platform/clock.hpp"

#include <array>
#include <bitset>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvalis {

inline constexpr const char *kStatusReady = "Prêt (memories.db actif)";

// How the desk reaches the radio: what a connect starts the link with.
struct LinkSettings {
    ConnectionMode connection_mode = ConnectionMode::Local;
    RadioModel selected_radio = RadioModel::Ic7300;
    std::string port_name = "COM3";
    uint32_t baud_rate = 115200;
    std::string proxy_port_name; // names separated by ';' or ','
    uint16_t network_server_port = 50005;
    std::string network_client_ip = "127.0.0.1";
};

// Link to the radio and its settings.
struct LinkState : LinkSettings {
    std::optional<plat::Sender<RadioCommand>> command_tx;
    std::optional<plat::Receiver<RadioEvent>> event_rx;
    std::optional<plat::Sender<Rc28State>> rc28_state_tx;
    std::optional<plat::Receiver<Rc28Event>> rc28_event_rx;
    std::optional<plat::Receiver<std::string>> eibi_status_rx;
    // Cloned into every link, server and proxy thread.
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    bool link_open = false;
    bool radio_alive = false;
    bool bridge_active = false;
    // Server mode: what the radio behind the bridge said last; the desk gets
    // no reports of its own then.
    bool bridge_radio_answers = false;
    bool bridge_transmit = false;
    std::optional<plat::Instant> reconnect_at;
    unsigned reconnect_allowance = 0;
    uint64_t last_sent_frequency = 14074000;
    plat::Instant last_push_time{};
    // What the running link was started with; the settings themselves are
    // for the next connect and may change (an import) while it runs.
    std::optional<LinkSettings> running;
    // What the desk reads to interpret and show the link: the running one's
    // settings, or with no link those of the next connect.
    const LinkSettings &in_use() const { return running ? *running : *this; }
    // Bridge clients allowed besides loopback and private ranges (addresses or
    // CIDR ranges, ';' or ','); read from its key, never written by the full save.
    std::string network_allowed_peers;
    std::vector<std::string> available_ports;
    bool rc28_connected = false;
    // Why the link (or in Server mode the bridge) cannot open the radio's
    // port, while it cannot.
    std::string port_error;
    std::string status_text = kStatusReady; // kept for the operator, shown by no window yet
    // Why the last link ended, when it failed; the bar names it until the
    // next connect.
    std::string failure;
};

// The radio as the desk holds it: the one picture of the radio, which every
// report and every command the link wrote keep true, with the desk's own
// edits; then what only the desk has.
struct RadioState : RadioPicture {
    uint64_t vfo_step = 10;
    bool tx_lock = false;
    plat::Instant last_edit{}; // 500 ms guard against the radio's echo
    // Items whose report a guard turned away: read again when it ends.
    std::bitset<kRadioEventTags> held_back_reports;
};

// Floating windows: show flags, geometry, focus and view state.
struct WindowsState {
    bool show_vfo_window = true;
    bool show_mid_window = true;
    bool show_right_window = true;
    bool show_keyer_window = false;
    bool show_clock_window = false;
    bool show_menu_window = false;
    bool show_mem_manager = false;
    bool show_config_window = false;
    bool show_info_window = false;
    bool show_csv_manager = false;
    bool show_gains_window = false;
    bool keyer_window_open = false;
    std::array<bool, kWindowCount> window_visible{};
    // (prefix)_window_width, _height, _x and _y, indexed by WindowId.
    std::array<WindowGeometry, kWindowCount> geometry = default_geometry();
    std::optional<std::string> focused_window;
    std::optional<std::string> previous_focused_window;
    PerformanceProfile performance_profile = PerformanceProfile::Standard;
    Theme selected_theme = Theme::Dark;
    float knob_angle = 0;
    float knob_remainder = 0;
    bool vfo_hovered = false;
    uint8_t bands_tab = 0;

    WindowGeometry &window(WindowId w) { return geometry[static_cast<size_t>(w)]; }
    const WindowGeometry &window(WindowId w) const { return geometry[static_cast<size_t>(w)]; }
    static std::array<WindowGeometry, kWindowCount> default_geometry();
};

// Texts and lists the windows show.
struct ListsState {
    LanguageConfig language;
    std::vector<MemoryEntry> memories;
    std::string eibi_search_text;
    std::vector<EibiStation> eibi_search_results;
    std::vector<EibiStation> eibi_near_stations;
    bool eibi_stale = false; // the frequency moved since the lists were read
    std::string info_text;
};

// Defined by the audio side; the desk only holds the running bridges and
// what their starts and releases in flight need.
struct AudioBridge;
struct BridgeKeeping;

struct AudioState {
    std::shared_ptr<AudioBridge> rx_bridge;
    std::shared_ptr<AudioBridge> tx_bridge;
    std::shared_ptr<BridgeKeeping> keeping;
    std::vector<std::string> input_device_names;
    std::vector<std::string> output_device_names;
    std::string audio_input_device; // empty: system default
    std::string audio_output_device;
    std::string audio_monitor_device;
    std::string audio_mic_device;
    bool rx_audio_monitor = false;
};

inline constexpr const char *kSwlCategory = "📻 RADIODIFFUSION (SWL)";

struct MemoryForm {
    std::string category = kSwlCategory;
    std::string name;
    std::string frequency_mhz;
    Mode mode = Mode::Am;
    bool is_data = false;
    uint8_t filter = 1;
    uint8_t preamp = 0;
    std::optional<int32_t> editing_id;
};

struct CsvPaths {
    std::string settings = "settings_backup.csv";
    std::string memories = "memories_backup.csv";
    std::string eibi = "eibi_backup.csv";
};

// The configuration window's TCP port text, kept while its field has the focus.
struct ConfigEdit {
    std::string tcp_port_text;
    bool tcp_port_editing = false;
};

// State of the tool windows.
struct ToolsState {
    ConfigEdit config_edit;
    MemoryForm memory_form;
    std::optional<bool> memory_list_expand; // expand-all (true) or collapse-all (false) pending
    CsvPaths csv_paths;
    std::string csv_status = "En attente...";
};

// Save failures already told on the standard error, by their line: each is
// told once a run, however often the saves fail.
struct SaveFailures {
    mutable std::set<std::string> told;
};

struct App {
    LinkState link;
    RadioState radio;
    ScopeState scope;
    WindowsState windows;
    ListsState lists;
    KeyerState keyer;
    AudioState audio;
    ToolsState tools;
    SaveFailures save_failures;
    // Set when another program's lock kept the start from reading the stored
    // settings: the values the desk started from instead. A save then writes
    // only the keys that have left them, so the stored choices are not
    // replaced by defaults; a key that has left them is written from then on.
    std::optional<SettingsMap> unread_settings_start;
};

// MHz with six decimals (14074000 gives "14.074000").
std::string frequency_mhz_text(uint64_t hz);

} // namespace orvalis
