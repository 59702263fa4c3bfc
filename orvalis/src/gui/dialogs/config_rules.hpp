#pragma once
// What the configuration window's rows do, apart from the drawing: the
// choices each combo offers, the texts it shows closed, which rows take
// input, and the change rules. Every choose_* stores the value and saves all
// settings only when the value changes; it returns whether it did.
#include "common/desk_types.hpp"
#include "gui/app/audio/audio_devices.hpp"
#include "gui/app/settings/settings_store.hpp"
#include "gui/app/startup.hpp"
#include "platform/ports.hpp"
#include "platform/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct App;
struct AudioState;
struct LanguageConfig;

// ---- Choices ----------------------------------------------------------------

struct ConnectionChoice {
    ConnectionMode mode;
    const char *label;
};
extern const std::array<ConnectionChoice, 3> kConnectionChoices;
const char *connection_mode_label(ConnectionMode m);

inline constexpr std::array<RadioModel, 5> kModelChoices{RadioModel::Ic7300, RadioModel::Ic705, RadioModel::Ic9700,
                                                         RadioModel::Ic7100, RadioModel::Ic7610};
inline constexpr std::array<uint32_t, 6> kBaudChoices{4800, 9600, 19200, 38400, 57600, 115200};

struct LanguageChoice {
    const char *name; // in its own language
    const char *code;
};
extern const std::array<LanguageChoice, 5> kLanguageChoices;
// The name of a code; any code not offered shows as "Français".
const char *language_display_name(std::string_view code);

struct ProfileChoice {
    PerformanceProfile profile;
    const char *label_key;
};
extern const std::array<ProfileChoice, 2> kProfileChoices;

struct RendererRow {
    const char *value; // the stored text start-up recognises
    const char *label_key;
};
// OpenGL first, then the GPU renderer.
extern const std::array<RendererRow, 2> kRendererRows;

// The four bridge devices in their order on the window.
struct DeviceRow {
    const char *label_key;
    std::string AudioState::*field;
    bool playback; // choices from the playback list, else the capture list
};
extern const std::array<DeviceRow, 4> kDeviceRows;

// ---- Rows that take input -----------------------------------------------------

struct ConfigRows {
    bool editable;          // every row: no link runs
    bool serial_editable;   // model, port, typed port and speed: besides, not a client
    bool remote_group;      // the network group: Server or Client
    bool client_address;    // the server address field: Client only
    bool disconnect_notice; // the notice and the disconnect button: a link runs
};
ConfigRows config_rows(const App &app);

// ---- Closed texts ---------------------------------------------------------------

// The stored text, or the translated system default when it trims to empty.
std::string device_closed_text(const std::string &field, const LanguageConfig &lang);
// The stored ports, or the translated "disabled" when they trim to empty.
std::string proxy_closed_text(const std::string &field, const LanguageConfig &lang);
// The baud rate in decimal (a speed outside the choices too).
std::string baud_text(uint32_t baud);

// ---- Change rules ---------------------------------------------------------------

// The text of the TCP port field when it loses the focus: ASCII digits with
// one optional leading '+', 1 to 65535. Port 0 would listen on a port the
// system picks and connect nowhere, so it is refused like any other text.
std::optional<uint16_t> parse_tcp_port(std::string_view text);
// Stores a port that reads and saves; any other text keeps the stored port.
bool commit_tcp_port(App &app, std::string_view text);

// 19200 for the IC-7100, 115200 for every other model.
uint32_t baud_for_model(RadioModel m);

bool choose_connection_mode(App &app, ConnectionMode m);
// A new model also sets its speed, replacing the one chosen before.
bool choose_radio_model(App &app, RadioModel m);
bool choose_serial_port(App &app, const std::string &name);
bool choose_baud_rate(App &app, uint32_t baud);
bool choose_profile(App &app, PerformanceProfile p);
// tr() reads the code at every call, so every window follows at its next frame.
bool choose_language(App &app, const std::string &code);
bool choose_proxy_ports(App &app, const std::string &names);
bool choose_device(App &app, std::string AudioState::*field, const std::string &name);

// RX monitoring switched: saved, then the RX bridge started (a failure is
// dropped; the per-frame bridge rule decides from the next frame on) or stopped.
void set_rx_monitoring(App &app, bool on);
// Both device lists empty: they are listed (again at every frame while the
// machine has no sound device at all).
void refresh_devices_when_none(App &app);

// The port names of a listing in its order; a failed listing changes nothing.
// Nothing is saved (the list is no setting).
bool apply_port_listing(App &app, const plat::Result<std::vector<plat::PortInfo>> &listing);

// The stored renderer text, the OpenGL value when the key is missing.
std::string current_renderer(const SettingsMap &settings);
// The label of the closed combo: the GPU label for the GPU value, else OpenGL's.
const char *renderer_label_key(std::string_view current);
// Writes graphics_renderer alone when value differs from current (the full
// save never writes it); a failed write is ignored. True when it wrote.
bool choose_renderer(std::string_view current, const char *value);

} // namespace orvalis
