#pragma once
// Ready-made sets of memory channels that fill fixed rows of the table.
// They change only the tool's copy; the radio gets them when written.
#include "config_records/records.hpp"

#include <span>
#include <vector>

namespace pentrel::ui {

struct TemplateRow {
    uint16_t channel;
    const char *name;
    uint64_t frequency_hz;
    ModeIndex mode;
    uint64_t offset_hz;
};

// What every row of a template sets besides its name, frequency, mode and
// offset; the record is left as it was otherwise.
struct MemoryTemplate {
    const char *button;
    const char *tooltip;
    const char *journal; // INFO line written once applied
    std::span<const TemplateRow> rows;
    uint8_t data_mode;
    uint8_t duplex;
    uint8_t filter;
    bool repeater_tone; // tone 88.5 Hz with tone mode TONE
};

// The four templates, in button order.
std::span<const MemoryTemplate> memory_templates();

// Applies the rows in order to the first record of each row's channel; a
// row whose channel is not in the list is passed over.
void apply_memory_template(std::vector<MemoryChannel> &memories, const MemoryTemplate &t);

} // namespace pentrel::ui
