#pragma once
// The drawing of the main window, top to bottom, and its two help windows.
// Each draws from the record and calls the plain actions of actions.hpp.
#include "platform/gui/frame.hpp"
#include "ui/app/config_app.hpp"

#include <string_view>

namespace pentrel::ui {

// One frame: worker drain, panels, help windows.
void update(ConfigApp &app, plat::gui::Frame &frame);

void show_menu_bar(ConfigApp &app, plat::gui::Frame &frame);
void show_link_status(const ConfigApp &app);
void show_connection_strip(ConfigApp &app);
// A link-speed combo (4800 to 115200 bps) under the fixed id, closed on the
// text of `baud`, at least `width` points wide and room for every speed's
// text; true when a speed was chosen. Shared with the Set Mode page of the
// CI-V settings.
bool speed_combo(std::string_view id, float width, uint32_t &baud);
void show_status_bar(const ConfigApp &app);
void show_status_details(const ConfigApp &app);
void show_about_window(bool &shown);
void show_protocol_help(bool &shown);

// Window titles of the two help windows.
constexpr const char *kAboutTitle = "ℹ️ À Propos - Pentrel v10.0.0";
constexpr const char *kProtocolTitle = "📖 Spécifications du Protocole CI-V";

} // namespace pentrel::ui
