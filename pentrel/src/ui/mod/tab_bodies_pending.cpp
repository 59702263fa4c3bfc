// Bodies of the tabs that are not written yet: they draw nothing. A tab's
// module replaces its entries here when it lands.
#include "ui/mod/tab_bodies.hpp"

namespace pentrel::ui {

void show_scope_toolbar(ConfigApp &) {}
void show_scope_grid(ConfigApp &, size_t) {}

void show_preset_templates(ConfigApp &) {}
void show_preset_list(size_t &, std::vector<DataPreset> &) {}
void show_preset_name_editor(ConfigApp &, bool) {}
void show_preset_fields(DataPreset &) {}
void show_preset_actions(ConfigApp &, bool) {}

void show_dsp_toolbar(ConfigApp &) {}
void show_dsp_filter_banks(ConfigApp &) {}

void show_diagnostics_info(ConfigApp &) {}

} // namespace pentrel::ui
