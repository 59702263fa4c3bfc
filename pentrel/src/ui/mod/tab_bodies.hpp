#pragma once
// What the central panel draws inside its frame for each tab; each tab's
// module defines its functions.
#include "ui/app/config_app.hpp"
#include "ui/mod/tab_panel.hpp"

namespace pentrel::ui {

// Memories.
void show_memories_toolbar(ConfigApp &app);
void show_memory_templates(ConfigApp &app);
// The whole memory channel table, with its own scroll area.
void show_memory_table(ConfigApp &app, PendingMemoryActions &pending, bool civ_enabled);

// Band stacking: one grid per band, inside the panel's section of that band.
void show_stacking_toolbar(ConfigApp &app);
void show_stacking_grid(ConfigApp &app, size_t band_index, uint8_t band_code);

// Band edges: the rows of the striped grid (kBandEdgesGrid) the body opens.
void show_band_edges_toolbar(ConfigApp &app);
void show_band_edges_grid(bool port_open, bool busy, std::vector<BandEdge> &edges, PendingBandEdgeActions &pending);

// Messages.
void show_messages_toolbar(ConfigApp &app);
void show_cw_memories(ConfigApp &app);
void show_rtty_memories(ConfigApp &app);
void show_voice_keyer(ConfigApp &app, bool civ_enabled);
void show_rtty_decoder_tones(RttyDecoderSettings &decoder);
void show_rtty_decoder_options(RttyDecoderSettings &decoder);
void show_rtty_decoder_log(RttyDecoderSettings &decoder);

// Bandscope: one grid per band, inside the panel's section of that band.
void show_scope_toolbar(ConfigApp &app);
void show_scope_grid(ConfigApp &app, size_t band_index);

// Data presets.
void show_preset_templates(ConfigApp &app);
void show_preset_list(size_t &selected, std::vector<DataPreset> &presets);
void show_preset_name_editor(ConfigApp &app, bool civ_enabled);
// The field grid of the preset at list index `index`, under ids of that index.
void show_preset_fields(size_t index, DataPreset &preset);
void show_preset_actions(ConfigApp &app, bool civ_enabled);

// DSP filters.
void show_dsp_toolbar(ConfigApp &app);
void show_dsp_filter_banks(ConfigApp &app);

// Set Mode.
void show_setmode_tab(ConfigApp &app);
void show_setmode_sections(ConfigApp &app);

// Diagnostics: left column information, right column bus monitor.
void show_diagnostics_tab(ConfigApp &app);
// The left column, `width` points wide.
void show_diagnostics_info(ConfigApp &app, float width);

} // namespace pentrel::ui
