#pragma once
// Colouring of spectrum bytes and the waterfall picture built from them.
#include "gui/scope/scope_state.hpp"

#include <array>
#include <cstddef>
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
// new length restarts the picture and the history at that width. The scroll
// moves the ring's head: a line costs its width, whatever the height.
void apply_scope_line(ScopeState &s, std::span<const uint8_t> line);

// The texture of the picture holds the ring's rows and, below them, its first
// row again (height + 1 rows), so that rows next in age are next in the
// texture across the ring's seam too.
size_t waterfall_texture_height(const ScopeState &s);

struct RowRange {
    size_t first = 0;
    size_t count = 0;
};
// The texture rows that the rows changed since the last upload fill; whole
// when the whole picture must go (first upload, new size, recolouring).
struct WaterfallUpload {
    bool whole = false;
    std::array<RowRange, 3> ranges{};
    size_t count = 0;
};
WaterfallUpload waterfall_upload_plan(const ScopeState &s);

// A horizontal slice of the waterfall view, its top and bottom as fractions
// of the view's height, and the texture's v over it. The slices of
// waterfall_bands drawn in order show the ring in age order, newest at the
// top, with the same smoothing between rows and at the edges as a texture
// whose rows were in age order.
struct WaterfallBand {
    float top = 0, bottom = 0;
    float v_top = 0, v_bottom = 0;
};
struct WaterfallBands {
    std::array<WaterfallBand, 4> band{};
    size_t count = 0;
};
WaterfallBands waterfall_bands(size_t head, size_t height);

} // namespace orvalis
