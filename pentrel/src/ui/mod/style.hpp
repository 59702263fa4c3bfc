#pragma once
// The tool's colours and text styles. Every screen uses these few colours.
#include "platform/gui/fonts.hpp"

#include <imgui.h>

#include <cstdint>

namespace pentrel::ui {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr bool operator==(const Rgb &) const = default;
    ImVec4 vec4() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
    ImU32 u32() const { return IM_COL32(r, g, b, a); }
};

namespace colour {
constexpr Rgb heading{0, 190, 240};     // titles, grid headers, selected tab
constexpr Rgb text{240, 240, 245};      // normal text
constexpr Rgb secondary{140, 145, 155}; // hints, placeholders, counts
constexpr Rgb watch{241, 196, 15};      // values to watch
constexpr Rgb success{46, 204, 113};    // valid, read from the radio, link open
constexpr Rgb error{231, 76, 60};       // invalid, failed, link closed
constexpr Rgb warning{230, 126, 34};    // warnings, buttons that write to the radio
constexpr Rgb action_fill{0, 114, 188}; // filled action buttons
constexpr Rgb plate{32, 36, 44};        // plates and windows
constexpr Rgb panel{22, 25, 30};        // panels
} // namespace colour

// The fill brightened by `factor` in linear light (sRGB decoded, scaled,
// encoded again, rounded and clamped), fully opaque.
Rgb brighten_linear(Rgb fill, float factor);

enum class Face { Plain, Strong, Italic, Mono, Heading };

struct TextStyle {
    Face face = Face::Plain;
    float size = 13.0f;
    Rgb colour = colour::text;
};

constexpr float kDefaultTextSize = 13.0f;
constexpr float kHeadingSize = 18.0f;

// The tool's dark visuals: the toolkit's dark theme with the panel, window
// and text colours above.
ImGuiStyle tool_style();

ImFont *face_font(Face face, float size);

// The fonts of the tool's window: the toolkit's own sizes, and the strong
// face at the heading size as well.
plat::gui::FontOptions tool_fonts();

} // namespace pentrel::ui
