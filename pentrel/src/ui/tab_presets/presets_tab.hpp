#pragma once
// The data presets tab: the radio's four data-mode presets (1A 07), one of
// them edited at a time, filled from templates, exchanged singly or all
// four, and loaded by the radio on request.
#include "ui/app/config_app.hpp"

#include <string>

namespace pentrel::ui {

enum class PresetTemplate { Ft8, VaraHf, RttyAfsk };

// Fills the selected preset (no port needed) and journals which template.
void apply_preset_template(ConfigApp &app, PresetTemplate t);
// The factory preset of number `n`: 1..3 their templates, any other
// "Preset {n}" at 3000 Hz; USB source and flat equaliser in every case.
DataPreset factory_preset(unsigned n);
void reset_selected_preset(ConfigApp &app);

// Exchanges; nothing without a port. The whole list and the apply journal
// one INFO line whatever the radio did; the selected preset's read and
// write act on the first record whose slot is the selected position.
void read_all_presets(ConfigApp &app);
void write_all_presets(ConfigApp &app);
void apply_selected_preset(ConfigApp &app);
void read_selected_preset(ConfigApp &app);
void write_selected_preset(ConfigApp &app);

// "{n}. {name}", or "Preset {n}" for an unnamed preset (n = index + 1).
std::string preset_list_label(size_t index, const DataPreset &p);

} // namespace pentrel::ui
