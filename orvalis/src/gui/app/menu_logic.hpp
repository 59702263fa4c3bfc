#pragma once
// The main menu's entries and what switching them does, apart from the drawing.
#include "common/desk_types.hpp"
#include "gui/app/window_family.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvalis {

struct App;

struct MenuEntry {
    Member window;
    const char *label; // "{emoji} {}" filled with the translation of key
    const char *key;
};
extern const std::array<MenuEntry, 5> kToolEntries; // section "section_tools_mgmt"
extern const std::array<MenuEntry, 6> kDeskEntries; // section "section_floating_desktop"

struct ThemeEntry {
    Theme theme;
    const char *key;
};
extern const std::array<ThemeEntry, 4> kThemeEntries;

struct GuideEntry {
    const char *label;
    const char *key;
    const char *file;
};
extern const std::array<GuideEntry, 3> kGuides;

// A window switched on only opens at the next frame; switched off it is
// hidden and every setting is saved. The gains window saves both ways.
void menu_switch(App &app, Member window, bool on);

// "file://" and the absolute path, blanks and accents as they are.
std::string local_file_url(const std::filesystem::path &dir, std::string_view file);
// Opens a file of the working directory in the browser; nothing when the
// working directory cannot be read.
void open_local_file_in_browser(std::string_view file);

} // namespace orvalis
