#pragma once
// Colouring of spectrum bytes and the waterfall picture built from them.
#include "gui/scope/scope_state.hpp"

#include <cstdint>
#include <span>

namespace orvalis {

// Colour word of one spectrum byte under the current threshold, contrast and
// palette (160 is full scale).
uint32_t palette_color(const ScopeState &s, uint8_t value);
// The same from the normalised level v in 0..1.
uint32_t palette_color_at(WaterfallPalette p, float v);

// Recolours the whole picture from the history (rows of another length and
// missing rows are black) and marks it for upload.
void waterfall_fill_pixels(ScopeState &s);

// One spectrum line: smooths the curve, inserts the line at the front of the
// history, scrolls the picture one row and colours the new row. A line of a
// new length restarts the picture and the history at that width.
void apply_scope_line(ScopeState &s, std::span<const uint8_t> line);

} // namespace orvalis
