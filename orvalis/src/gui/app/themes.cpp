/*
 * Holds the colours of the four themes and hands them out as finished ThemeColors, together with
 * two conversions for colours with alpha. Each row of kColumns goes once through build, which adds
 * the values the themes have in common; all_themes keeps the results and theme_colors picks one by
 * the number of its Theme. premultiply_linear works in linear light by way of to_linear and
 * from_linear, while straight_from_premultiplied works on the channel bytes as they are.
 */
#include "gui/app/themes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvalis {

namespace {

constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r, g, b, a};
}

// What differs between themes; everything else is common.
struct ThemeColumn {
    // The rows of kColumns fill these members by position, and all but this one are of type Rgba.
    // A member moved or inserted here without the same change in the four rows shifts colours with
    // no compile error.
    bool dark;
    Rgba panel, window, window_outline, shadow;
    // The five groups from here on feed the non_interactive, inactive, hovered, active and open
    // looks in build.
    Rgba ni_fill, ni_weak, ni_outline, ni_text;
    Rgba in_fill, in_weak, in_text;
    Rgba ho_fill, ho_weak, ho_outline, ho_text;
    Rgba ac_fill, ac_weak, ac_outline, ac_text;
    Rgba op_fill, op_weak, op_outline, op_text;
    Rgba sel_fill, sel_outline, hyperlink, extreme, code, warning, cursor;
};

// Dark, MediumDark, Colorful, Light.
constexpr std::array<ThemeColumn, 4> kColumns{{
    {true,
     rgb(12, 12, 14),
     rgb(18, 18, 22),
     rgb(60, 60, 60),
     rgb(0, 0, 0, 96),
     rgb(25, 25, 30),
     rgb(27, 27, 27),
     rgb(45, 45, 50),
     rgb(140, 140, 140),
     rgb(45, 45, 50),
     rgb(60, 60, 60),
     rgb(220, 220, 220),
     rgb(55, 55, 60),
     rgb(70, 70, 70),
     rgb(150, 150, 150),
     rgb(255, 255, 255),
     rgb(0, 230, 118),
     rgb(55, 55, 55),
     rgb(255, 255, 255),
     rgb(0, 0, 0),
     rgb(27, 27, 27),
     rgb(45, 45, 45),
     rgb(60, 60, 60),
     rgb(210, 210, 210),
     rgb(0, 230, 118),
     rgb(0, 0, 0),
     rgb(90, 170, 255),
     rgb(10, 10, 10),
     rgb(64, 64, 64),
     rgb(255, 143, 0),
     rgb(192, 222, 255)},
    {true,
     rgb(30, 34, 38),
     rgb(38, 42, 47),
     rgb(60, 60, 60),
     rgb(0, 0, 0, 96),
     rgb(48, 52, 58),
     rgb(27, 27, 27),
     rgb(68, 74, 82),
     rgb(140, 140, 140),
     rgb(58, 64, 72),
     rgb(60, 60, 60),
     rgb(230, 230, 230),
     rgb(70, 78, 88),
     rgb(70, 70, 70),
     rgb(150, 150, 150),
     rgb(255, 255, 255),
     rgb(200, 150, 20),
     rgb(55, 55, 55),
     rgb(255, 255, 255),
     rgb(0, 0, 0),
     rgb(27, 27, 27),
     rgb(45, 45, 45),
     rgb(60, 60, 60),
     rgb(210, 210, 210),
     rgb(150, 120, 20),
     rgb(0, 0, 0),
     rgb(90, 170, 255),
     rgb(10, 10, 10),
     rgb(64, 64, 64),
     rgb(255, 143, 0),
     rgb(192, 222, 255)},
    {true,
     rgb(10, 16, 24),
     rgb(15, 23, 33),
     rgb(60, 60, 60),
     rgb(0, 0, 0, 96),
     rgb(20, 32, 44),
     rgb(27, 27, 27),
     rgb(32, 48, 64),
     rgb(140, 140, 140),
     rgb(32, 48, 64),
     rgb(60, 60, 60),
     rgb(240, 240, 240),
     rgb(44, 68, 88),
     rgb(70, 70, 70),
     rgb(150, 150, 150),
     rgb(255, 255, 255),
     rgb(255, 215, 0),
     rgb(55, 55, 55),
     rgb(255, 255, 255),
     rgb(0, 0, 0),
     rgb(27, 27, 27),
     rgb(45, 45, 45),
     rgb(60, 60, 60),
     rgb(210, 210, 210),
     rgb(255, 215, 0),
     rgb(0, 0, 0),
     rgb(90, 170, 255),
     rgb(10, 10, 10),
     rgb(64, 64, 64),
     rgb(255, 143, 0),
     rgb(192, 222, 255)},
    {false,
     rgb(255, 255, 255),
     rgb(244, 245, 247),
     rgb(190, 190, 190),
     rgb(0, 0, 0, 25),
     rgb(233, 235, 238),
     rgb(248, 248, 248),
     rgb(200, 203, 208),
     rgb(30, 30, 35),
     rgb(220, 223, 228),
     rgb(230, 230, 230),
     rgb(30, 30, 35),
     rgb(205, 208, 215),
     rgb(220, 220, 220),
     rgb(105, 105, 105),
     rgb(0, 0, 0),
     rgb(13, 71, 161),
     rgb(165, 165, 165),
     rgb(0, 0, 0),
     rgb(255, 255, 255),
     rgb(220, 220, 220),
     rgb(220, 220, 220),
     rgb(160, 160, 160),
     rgb(0, 0, 0),
     rgb(13, 71, 161),
     rgb(255, 255, 255),
     rgb(0, 155, 255),
     rgb(255, 255, 255),
     rgb(230, 230, 230),
     rgb(255, 100, 0),
     rgb(0, 83, 125)},
}};

// The fixed 1.0f is stroke_width, equal in all states. Four of the parameters are Rgba in a row,
// so a swapped pair at a call compiles and only shows on screen.
WidgetLook look(float rounding, float outline_width, Rgba outline, Rgba text, Rgba fill, Rgba weak, float expansion) {
    return {rounding, outline_width, outline, 1.0f, text, fill, weak, expansion};
}

// Fields not set here, such as window_rounding and clip_margin, keep their defaults from
// ThemeColors and are therefore the same in all themes.
ThemeColors build(const ThemeColumn &c) {
    ThemeColors t;
    t.dark_mode = c.dark;
    t.panel_fill = c.panel;
    t.window_fill = c.window;
    t.window_outline = c.window_outline;
    t.shadow = c.shadow;
    // The inactive state has no outline.
    t.non_interactive = look(2, 1.5f, c.ni_outline, c.ni_text, c.ni_fill, c.ni_weak, 0);
    t.inactive = look(2, 0, rgb(0, 0, 0, 0), c.in_text, c.in_fill, c.in_weak, 0);
    t.hovered = look(3, 1, c.ho_outline, c.ho_text, c.ho_fill, c.ho_weak, 1);
    t.active = look(2, 1, c.ac_outline, c.ac_text, c.ac_fill, c.ac_weak, 1);
    t.open = look(2, 1, c.op_outline, c.op_text, c.op_fill, c.op_weak, 0);
    t.selection_fill = c.sel_fill;
    t.selection_outline = c.sel_outline;
    t.hyperlink = c.hyperlink;
    t.extreme_background = c.extreme;
    t.code_background = c.code;
    t.warning = c.warning;
    t.error = rgb(255, 0, 0);
    t.text_cursor = c.cursor;
    // Channels above an alpha of 0 make sense only as a premultiplied colour, one that adds a
    // little light and covers nothing. straight_from_premultiplied would turn it into white with
    // alpha 5.
    t.faint_background = rgb(5, 5, 5, 0);
    return t;
}

const std::array<ThemeColors, 4> &all_themes() {
    // Built once, at the first call, and kept until the program ends, so references handed out by
    // theme_colors stay valid.
    static const std::array<ThemeColors, 4> themes{build(kColumns[0]), build(kColumns[1]), build(kColumns[2]),
                                                   build(kColumns[3])};
    return themes;
}

// The sRGB curve applied to bytes instead of 0 to 1: 3294.6 is 12.92 × 255, 269.025 is 1.055 × 255
// and 14.025 is 0.055 × 255. Bytes up to 10 lie on its straight part, and 255 gives 269.025 /
// 269.025 = 1.
double to_linear(uint8_t c) {
    return c <= 10 ? c / 3294.6 : std::pow((c + 14.025) / 269.025, 2.4);
}

// The inverse of to_linear, changing branch at 0.0031308, the same break seen from the linear
// side. Values outside 0 to 1 end at 0 or 255, and rounding to the nearest byte lets a channel
// survive the way there and back.
uint8_t from_linear(double l) {
    double v;
    if (l <= 0)
        v = 0;
    else if (l <= 0.0031308)
        v = 3294.6 * l;
    else if (l <= 1)
        v = 269.025 * std::pow(l, 1.0 / 2.4) - 14.025;
    else
        v = 255;
    return static_cast<uint8_t>(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v)));
}

} // namespace

// The number of the Theme is the row index, so the enum must keep the order of kColumns. Anything
// past 3 gives the first row, and so does a negative value, which becomes very large as size_t.
const ThemeColors &theme_colors(Theme t) {
    const auto i = static_cast<size_t>(t);
    return all_themes()[i < 4 ? i : 0];
}

// White at alpha 128 gives channels of 188, where multiplying the bytes directly would give 128.
// Alpha itself is not changed.
Rgba premultiply_linear(Rgba c) {
    const double a = c.a / 255.0;
    return {from_linear(to_linear(c.r) * a), from_linear(to_linear(c.g) * a), from_linear(to_linear(c.b) * a), c.a};
}

Rgba straight_from_premultiplied(Rgba p) {
    // With (188, 188, 188, 128) the channels exceed the alpha, which no straight colour at alpha
    // 128 can produce; alpha becomes 188 and the channels 255. Taking the maximum also keeps chan
    // at 255 or below, since no channel is larger than a.
    const uint8_t a = std::max({p.a, p.r, p.g, p.b});
    // Reached only when all four values are zero, where chan would divide by zero.
    if (a == 0) return {0, 0, 0, 0};
    // Adding a / 2 rounds to the nearest: 50 at alpha 128 gives 12814 / 128 = 100, where plain
    // division would give 99.
    auto chan = [a](uint8_t v) { return static_cast<uint8_t>((v * 255 + a / 2) / a); };
    return {chan(p.r), chan(p.g), chan(p.b), a};
}

} // namespace orvalis
