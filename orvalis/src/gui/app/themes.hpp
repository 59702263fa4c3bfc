#pragma once
// The four colour themes as plain values; the GUI side turns the selected one
// into the toolkit's style every frame.
#include "common/desk_types.hpp"

#include <cstdint>

namespace orvalis {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba &, const Rgba &) = default;
};

// Look of a widget in one interaction state.
struct WidgetLook {
    float rounding = 0;
    float outline_width = 0;
    Rgba outline;
    float stroke_width = 1; // text and icons
    Rgba text;
    Rgba fill;
    Rgba weak_fill; // button backgrounds
    float expansion = 0;
};

struct ThemeColors {
    bool dark_mode = true;
    Rgba panel_fill, window_fill, window_outline, shadow;
    WidgetLook non_interactive, inactive, hovered, active, open;
    Rgba selection_fill, selection_outline;
    float selection_outline_width = 1;
    Rgba hyperlink, extreme_background, code_background, warning, error, text_cursor, faint_background;
    float window_rounding = 8, window_outline_width = 1, menu_rounding = 6;
    float resize_corner = 12, text_cursor_width = 2, clip_margin = 3;
};

const ThemeColors &theme_colors(Theme t);

// A colour of straight alpha premultiplied in linear light, as the painter of
// the original look takes it (sRGB channels to linear, times alpha, back).
Rgba premultiply_linear(Rgba straight);
// The nearest straight-alpha colour for a blender that multiplies by alpha
// itself: the same added light, the alpha raised where a channel needs it.
Rgba straight_from_premultiplied(Rgba premultiplied);

} // namespace orvalis
