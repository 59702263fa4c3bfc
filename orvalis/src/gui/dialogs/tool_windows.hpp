#pragma once
// Contents of the tool windows (configuration, gains, CSV, info, memory manager).
namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;

void show_config_panel(App& app, plat::gui::Frame& frame);
void show_gains_panel(App& app, plat::gui::Frame& frame);
void show_csv_window(App& app, plat::gui::Frame& frame);
void show_wiki_window(App& app, plat::gui::Frame& frame);
void show_mem_manager_window(App& app, plat::gui::Frame& frame);

} // namespace orvalis
