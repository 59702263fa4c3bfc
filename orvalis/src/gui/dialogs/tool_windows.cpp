#include "gui/dialogs/tool_windows.hpp"

// The CSV and memory manager windows are drawn empty until their own work lands.
namespace orvalis {

void show_csv_window(App &, plat::gui::Frame &) {}
void show_mem_manager_window(App &, plat::gui::Frame &) {}

} // namespace orvalis
