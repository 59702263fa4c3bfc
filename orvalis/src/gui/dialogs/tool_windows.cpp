#include "gui/dialogs/tool_windows.hpp"

// The tool windows are drawn empty until their own work lands.
namespace orvalis {

void show_config_panel(App&, plat::gui::Frame&) {}
void show_gains_panel(App&, plat::gui::Frame&) {}
void show_csv_window(App&, plat::gui::Frame&) {}
void show_wiki_window(App&, plat::gui::Frame&) {}
void show_mem_manager_window(App&, plat::gui::Frame&) {}

} // namespace orvalis
