#pragma once
// The frequency cells of the grids: a one-line text field over a frequency
// in Hz that shows its dotted text and commits what the operator typed only
// when the focus leaves.
#include <cstdint>
#include <string>
#include <string_view>

namespace pentrel::ui {

// `width` points wide under the fixed id. While it has focus the field keeps
// the operator's text; when the focus leaves, the text is read with
// parse_frequency_mhz_text: a result within the radio's range is stored; a
// text that does not parse leaves `hz` as it was, and so does a result
// outside the range, which the field then marks with the reason as its
// tooltip until a value is taken. True on the frame a new value is stored.
bool frequency_field(std::string_view id, uint64_t &hz, float width);

// The tooltip of a frequency that was not taken.
std::string frequency_refusal_text(uint64_t hz);

} // namespace pentrel::ui
