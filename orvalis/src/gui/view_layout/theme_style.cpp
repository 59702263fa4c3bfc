/*
 * Turns the selected theme into an ImGui style and remembers it for the widgets that paint
 * themselves. apply_theme has to run before a frame's drawing: it stores the theme, compares a few
 * colours of the style in place and, when they differ, has theme_style build a new one and passes
 * it to the frame for every window. Painted widgets read current_theme and convert its colours
 * with im_color or im_color_vec.
 */
#include "gui/view_layout/theme_style.hpp"

#include "gui/app/app.hpp"
#include "platform/gui/frame.hpp"

#include <array>

namespace orvalis {

namespace {

// Written by apply_theme alone. A theme clicked in the menu changes selected_theme in mid-frame,
// but this keeps its value until the next apply_theme, so widgets painted before and after the
// click agree.
Theme g_theme = Theme::Dark;

Rgba with_alpha(Rgba c, uint8_t a) {
    c.a = a;
    return c;
}

// Exact comparison of floats works here because both sides come from the same division of a byte
// by 255, and equal bytes give equal results.
bool same(const ImVec4 &a, const ImVec4 &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The style is one for the whole program and the host keeps it for every
// window, later ones included: it is handed over again only when the root
// window's style is not the theme's (a theme change, a new host).
bool style_shows(const ImGuiStyle &s, const ThemeColors &t) {
    // Four colours stand for the whole style. A theme therefore has to differ from every other in
    // at least one of them, or switching to it would leave the old style in place.
    return same(s.Colors[ImGuiCol_WindowBg], im_color_vec(t.window_fill)) &&
           same(s.Colors[ImGuiCol_Header], im_color_vec(t.selection_fill)) &&
           same(s.Colors[ImGuiCol_SliderGrab], im_color_vec(t.active.fill)) &&
           same(s.Colors[ImGuiCol_Text], im_color_vec(t.inactive.text));
}

} // namespace

ImU32 im_color(Rgba c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}
ImVec4 im_color_vec(Rgba c) {
    // Maps bytes to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

const ThemeColors &current_theme() {
    return theme_colors(g_theme);
}

ImGuiStyle theme_style(const ThemeColors &t, const ImGuiStyle &base) {
    // The copy carries over the spacing and sizes; what follows overwrites only colours, roundings
    // and border widths.
    ImGuiStyle s = base;
    // The toolkit's own colours first, so that roles without a theme value
    // keep its defaults for a dark or a light look.
    if (t.dark_mode)
        ImGui::StyleColorsDark(&s);
    else
        ImGui::StyleColorsLight(&s);
    auto set = [&s](ImGuiCol col, Rgba c) { s.Colors[col] = im_color_vec(c); };
    // Fully transparent, so child areas and plain table rows show the window's fill behind them.
    const Rgba clear{0, 0, 0, 0};

    set(ImGuiCol_Text, t.inactive.text);
    set(ImGuiCol_TextDisabled, t.non_interactive.text);
    set(ImGuiCol_WindowBg, t.window_fill);
    set(ImGuiCol_ChildBg, clear);
    set(ImGuiCol_PopupBg, t.window_fill);
    set(ImGuiCol_Border, t.window_outline);
    set(ImGuiCol_BorderShadow, clear);
    set(ImGuiCol_FrameBg, t.inactive.fill);
    set(ImGuiCol_FrameBgHovered, t.hovered.fill);
    set(ImGuiCol_FrameBgActive, t.active.weak_fill);
    set(ImGuiCol_TitleBg, t.panel_fill);
    set(ImGuiCol_TitleBgActive, t.non_interactive.fill);
    set(ImGuiCol_TitleBgCollapsed, t.panel_fill);
    set(ImGuiCol_MenuBarBg, t.panel_fill);
    set(ImGuiCol_ScrollbarBg, t.faint_background);
    set(ImGuiCol_ScrollbarGrab, t.inactive.fill);
    set(ImGuiCol_ScrollbarGrabHovered, t.hovered.fill);
    set(ImGuiCol_ScrollbarGrabActive, t.active.weak_fill);
    set(ImGuiCol_CheckMark, t.selection_fill);
    set(ImGuiCol_SliderGrab, t.active.fill);
    set(ImGuiCol_SliderGrabActive, t.selection_fill);
    set(ImGuiCol_Button, t.inactive.weak_fill);
    set(ImGuiCol_ButtonHovered, t.hovered.weak_fill);
    set(ImGuiCol_ButtonActive, t.active.weak_fill);
    set(ImGuiCol_Header, t.selection_fill);
    set(ImGuiCol_HeaderHovered, t.hovered.fill);
    set(ImGuiCol_HeaderActive, t.active.weak_fill);
    set(ImGuiCol_Separator, t.non_interactive.outline);
    set(ImGuiCol_SeparatorHovered, t.hovered.outline);
    set(ImGuiCol_SeparatorActive, t.active.outline);
    set(ImGuiCol_ResizeGrip, t.inactive.fill);
    set(ImGuiCol_ResizeGripHovered, t.hovered.fill);
    set(ImGuiCol_ResizeGripActive, t.active.fill);
    set(ImGuiCol_Tab, t.inactive.fill);
    set(ImGuiCol_TabHovered, t.hovered.fill);
    set(ImGuiCol_TabActive, t.non_interactive.fill);
    set(ImGuiCol_TabUnfocused, t.inactive.fill);
    set(ImGuiCol_TabUnfocusedActive, t.non_interactive.fill);
    set(ImGuiCol_PlotLines, t.hyperlink);
    set(ImGuiCol_PlotHistogram, t.warning);
    set(ImGuiCol_TableHeaderBg, t.non_interactive.fill);
    set(ImGuiCol_TableBorderStrong, t.non_interactive.outline);
    set(ImGuiCol_TableBorderLight, t.open.outline);
    set(ImGuiCol_TableRowBg, clear);
    set(ImGuiCol_TableRowBgAlt, t.faint_background);
    set(ImGuiCol_TextSelectedBg, with_alpha(t.selection_fill, 110));
    set(ImGuiCol_DragDropTarget, t.warning);
    set(ImGuiCol_NavHighlight, t.active.outline);
    set(ImGuiCol_ModalWindowDimBg, t.shadow);

    s.WindowRounding = t.window_rounding;
    s.WindowBorderSize = t.window_outline_width;
    s.ChildRounding = t.non_interactive.rounding;
    // Reduced to on or off: an outline width of 0.5 or 2 gives 1, and 0 gives none. The window and
    // frame borders take their widths as they are.
    s.ChildBorderSize = t.non_interactive.outline_width > 0 ? 1.0f : 0.0f;
    s.PopupRounding = t.menu_rounding;
    s.PopupBorderSize = t.window_outline_width;
    s.FrameRounding = t.inactive.rounding;
    s.FrameBorderSize = t.inactive.outline_width;
    s.GrabRounding = t.inactive.rounding;
    s.TabRounding = t.inactive.rounding;
    s.ScrollbarRounding = t.hovered.rounding;
    return s;
}

void apply_theme(App &app, plat::gui::Frame &frame) {
    // Set before the early return, so the painted widgets follow the selection even when the ImGui
    // style already matches.
    g_theme = app.windows.selected_theme;
    const ThemeColors &t = theme_colors(g_theme);
    if (style_shows(ImGui::GetStyle(), t)) return;
    // Building on the style in place does not drift over repeated changes, since the theme's
    // values are assigned and never added or scaled.
    frame.set_style_all(theme_style(t, ImGui::GetStyle()));
}

} // namespace orvalis
