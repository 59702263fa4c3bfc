#pragma once
// The frequency cells of the grids: a one-line text field over a frequency
// in Hz that shows its dotted text and commits what the operator typed only
// when the focus leaves.
#include "config_records/radio_range.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pentrel::ui {

// `width` points wide under the fixed id. While it has focus the field keeps
// the operator's text; when the focus leaves, the text is read with
// parse_frequency_mhz_text: a result within the radio's range is stored; a
// text that does not parse leaves `hz` as it was, and so does a result
// outside the range, which the field then marks with the reason as its
// tooltip until a value is taken. A `held` reason (held_refusal) marks the
// stored value itself. True on the frame a new value is stored.
bool frequency_field(std::string_view id, uint64_t &hz, float width, std::string_view held = {});

// The tooltip of a frequency that was not taken.
std::string frequency_refusal_text(uint64_t hz);
// The tooltip of a stored frequency the radio cannot take, when `strays`
// (the record's) holds one in `role`; empty otherwise.
std::string held_refusal(const std::vector<StrayFrequency> &strays, FrequencyRole role);

} // namespace pentrel::ui
