#pragma once
// What the menus, the connection strip and the status bar do, as plain
// functions on the record: the drawing code only calls these.
#include "ui/app/config_app.hpp"
#include "ui/mod/style.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pentrel::ui {

// A button that exchanges with the radio: a port is open and no worker runs.
bool civ_buttons_enabled(const ConfigApp &app);

// Every configuration part back to its factory value; the link, the journal
// and the UI selections stay. Both drop the marks of values typed and not
// taken, which were about the records replaced.
void new_blank_configuration(ConfigApp &app);
void import_configuration(ConfigApp &app, const std::string &path);
void export_configuration(ConfigApp &app, const std::string &path);
// The native dialogs with the .set filter, opened in the working directory
// beside the frame loop; nothing while one is open.
void choose_import_path(ConfigApp &app);
void choose_export_path(ConfigApp &app);
// Every frame: once the open dialog has ended, imports or exports the path it
// gave. True while a dialog is open.
bool take_file_choice(ConfigApp &app);
void clear_journal(ConfigApp &app);

void connect(ConfigApp &app);
// Also drops the marks of values typed and not taken, as a new
// configuration, an import and a dump's records do: they were meant for the
// radio left.
void disconnect(ConfigApp &app);
// A radio gone from its port ends the link as a disconnect does.
void end_lost_link(ConfigApp &app);
void refresh_ports(ConfigApp &app);
void detect_radio_port(ConfigApp &app);
void sync_clock(ConfigApp &app);
void probe_radio_firmware(ConfigApp &app);

// The address field: every leading "0x" removed, blanks trimmed, then a hex
// byte with an optional plus sign. Nothing for anything else.
std::optional<uint8_t> parse_civ_address(std::string_view text);
std::string civ_address_text(uint8_t address); // "0x94"

constexpr uint32_t kLinkSpeeds[] = {4800, 9600, 19200, 38400, 57600, 115200};
std::string speed_text(uint32_t baud); // "115200 bps"

struct StatusLine {
    std::string text;
    Rgb colour;
    bool strong = false;
    bool spinner = false;
};
StatusLine status_line(const ConfigApp &app);
std::string journal_count_text(const ConfigApp &app);          // "Entrées de journal: 3"
std::optional<std::string> latency_text(const ConfigApp &app); // "Latence: 42 ms"
Rgb latency_colour(uint64_t ms);

} // namespace pentrel::ui
