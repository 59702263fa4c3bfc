#pragma once
// The DSP filters tab: three ready-made profiles, the read and write of the
// fifteen IF filter widths, the factory reset, the five bank editors, and
// the twin PBT and notch panel whose values reach the radio only through its
// two apply buttons.
#include "ui/app/config_app.hpp"
#include "ui/mod/widgets.hpp"

#include <span>
#include <string>

namespace pentrel::ui {

// A profile overwrites one bank of the tool's copy; nothing is sent.
struct DspProfile {
    const char *face;
    const char *tooltip;
    DspFilterBank DspFilterSet::*bank;
    DspFilterBank values;
    const char *journal;
};
std::span<const DspProfile> dsp_profiles();
void apply_dsp_profile(ConfigApp &app, const DspProfile &profile);

// The toolbar's handlers; without a port the read and write log an error.
void read_dsp_tab(ConfigApp &app);
void write_dsp_tab(ConfigApp &app);
void reset_dsp_filters(ConfigApp &app);

// One bank editor: its title, width range and whether it offers a shape.
struct FilterBankEditor {
    const char *title;
    DspFilterBank DspFilterSet::*bank;
    int min_hz, max_hz;
    bool shape;
};
std::span<const FilterBankEditor> filter_bank_editors();
// Slider step of a width range: 50 Hz up to 3000 Hz, 100 Hz up to 5000 Hz, else 1000 Hz.
int filter_slider_step(int max_hz);
// "999 Hz" below 1000 Hz, else kHz with two decimals ("2.40 kHz").
std::string filter_width_text(uint32_t hz);
extern const ChoiceTexts filter_shape_choices;
extern const ChoiceTexts notch_width_choices;

void show_filter_bank(const FilterBankEditor &editor, DspFilterBank &bank, float width);

// The panel's handlers: each does nothing without a port, and journals
// success only once the radio acknowledged every frame.
void apply_twin_pbt(ConfigApp &app);
void apply_notch(ConfigApp &app);
void show_pbt_notch_panel(ConfigApp &app);

} // namespace pentrel::ui
