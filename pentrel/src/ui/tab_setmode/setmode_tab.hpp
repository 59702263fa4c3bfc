#pragma once
// The Set Mode tab: the toolbar with the eight groups, read-all, write-all
// and the factory reset; the sections of the selected group, each a page of
// labels, sliders, selectors and check boxes drawn from one table; the key
// and SD recorder button rows.
#include "ui/app/config_app.hpp"
#include "ui/mod/widgets.hpp"

#include <span>
#include <string>

namespace pentrel::ui {

enum class SetModeGroup : uint8_t {
    Audio = 0,
    Connectors = 1,
    TxVox = 2,
    RxDsp = 3,
    RepeaterSplit = 4,
    Display = 5,
    KeysMic = 6,
    SdRecorder = 7,
};

struct SetModeGroupButton {
    SetModeGroup group;
    const char *text;
};
// In toolbar order, which is not the order of the values.
std::span<const SetModeGroupButton> setmode_group_buttons();

// What the toolbar and the button rows do, as plain functions on the record.
void set_mode_read_all(ConfigApp &app);
void set_mode_write_all(ConfigApp &app);
void set_mode_factory_reset(ConfigApp &app);
void read_key_assignments(ConfigApp &app);
void write_key_assignments(ConfigApp &app);
void read_sd_recorder(ConfigApp &app);
void write_sd_recorder(ConfigApp &app);

// A section of a group: its title, and whether its page fills a grid (of
// `columns`) or one row.
struct SetModeSection {
    SetModeGroup group;
    const char *title;
    bool grid;
    int columns;
    void (*draw)(ConfigApp &app);
};
std::span<const SetModeSection> setmode_sections();

// Value text of the tone sliders: sign always written, no decimals, " dB".
std::string format_db_value(double value);

// Face texts and lists of the selectors.
namespace setmode_choices {
extern const ChoiceTexts tbw, usb_line, break_in, preamp, attenuator, auto_repeater, dial_auto_ts, screen_saver,
    mic_key_action, mic_speed, vox_button, multi_dial, rec_mode, rx_condition;
} // namespace setmode_choices
std::string mic_key_action_names(int64_t value);
std::string vox_button_label(int64_t value);
std::string rx_condition_label(int64_t value);

// The pages, each drawing into the grid or row its section opened.
void show_tx_tone_page(AdvancedSettings &s);
void show_rx_tone_page(AdvancedSettings &s);
void show_tbw_page(AdvancedSettings &s);
void show_usb_port_page(AdvancedSettings &s);
void show_acc_socket_page(AdvancedSettings &s);
void show_tx_power_page(AdvancedSettings &s);
void show_vox_breakin_page(AdvancedSettings &s);
void show_nr_nb_page(AdvancedSettings &s);
void show_frontend_page(AdvancedSettings &s);
void show_repeater_page(AdvancedSettings &s);
void show_split_page(AdvancedSettings &s);
void show_tuner_dial_page(AdvancedSettings &s);
void show_display_page(AdvancedSettings &s);
void show_mic_keys_page(KeyAssignments &k);
void show_key_settings_page(KeyAssignments &k);
void show_rec_mode_page(SdRecorderSettings &r);
void show_rec_files_page(SdRecorderSettings &r);

void show_key_buttons(bool can_exchange, ConfigApp &app);
void show_sd_recorder_buttons(bool can_exchange, ConfigApp &app);

} // namespace pentrel::ui
