#pragma once
// Contents of the tool windows (configuration, gains, CSV, info, memory manager).
#include "common/desk_types.hpp"
#include "gui/app/info_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;

void show_config_panel(App &app, plat::gui::Frame &frame);
void show_gains_panel(App &app, plat::gui::Frame &frame);
void show_csv_window(App &app, plat::gui::Frame &frame);
void show_wiki_window(App &app, plat::gui::Frame &frame);
void show_mem_manager_window(App &app, plat::gui::Frame &frame);

// A label and a single-line field bound to text (a file path); it neither
// checks nor opens the path. True when the text changed.
bool file_path_row(std::string_view label, std::string &text);

// The colour of the tool windows' headings (an ImU32), dark blue on the
// Light theme's pale panel and light blue on the others.
uint32_t tool_heading_colour(Theme theme);

// The info window's reload: the whole file as UTF-8 text replaces the shown
// text; a file that is missing, unreadable or not UTF-8 changes nothing.
bool reload_info_text(App &app, const std::string &path = kInfoFile);

} // namespace orvalis
