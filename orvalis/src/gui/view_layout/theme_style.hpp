#pragma once
// The selected theme as the toolkit's visual style, set every frame.
#include "gui/app/themes.hpp"

#include <imgui.h>

namespace plat::gui {
class Frame;
}

namespace orvalis {

struct App;

// Replaces the style of every window with the selected theme's; the theme
// then also colours the desk's own painted widgets.
void apply_theme(App &app, plat::gui::Frame &frame);

// The theme of the current frame (Dark until apply_theme has run).
const ThemeColors &current_theme();
// base with the theme's colours, roundings and outlines; spacing and sizes kept.
ImGuiStyle theme_style(const ThemeColors &t, const ImGuiStyle &base);

ImU32 im_color(Rgba c);
ImVec4 im_color_vec(Rgba c);

} // namespace orvalis
