#pragma once
// The band stacking tab: 13 bands of three registers, exchanged with the
// radio all at once from the toolbar or one register at a time from the
// rows (1A 01). Every exchange runs in the frame of the click.
#include "ui/app/config_app.hpp"

namespace pentrel::ui {

// Toolbar actions. The block read and write journal one closing line
// whatever the registers gave; the reset needs no port.
void read_all_stack_registers(ConfigApp &app);
void write_all_stack_registers(ConfigApp &app);
void reset_stack_registers(ConfigApp &app);

// Row actions on the register of stack index `index` (1..3) of the first band
// with `band_code`; nothing for a band or index that is not there.
void read_one_stack_register(ConfigApp &app, uint8_t band_code, uint8_t index);
void write_one_stack_register(ConfigApp &app, uint8_t band_code, uint8_t index);

} // namespace pentrel::ui
