/*
 * Paints a toggle button by hand on top of an invisible ImGui button, which supplies click, hover
 * and press. The layers go from back to front: shadow, halo, body, bevel, outline, hover sheen and
 * label. A click is only reported, so the lit look follows once the caller passes the new selected
 * value.
 */
#include "gui/view_layout/selectable_button.hpp"

#include "gui/view_layout/theme_style.hpp"
#include "platform/gui/fonts.hpp"
#include "platform/gui/text.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

namespace orvalis {

namespace {

constexpr float kRounding = 4.0f;
constexpr float kLabelSize = 11.0f;

// Colours through the style, so that a disabled button fades like the rest.
ImU32 col(Rgba c) {
    return ImGui::GetColorU32(im_color_vec(c));
}
ImU32 col(ImU32 c) {
    return ImGui::GetColorU32(c);
}
ImU32 premultiplied(Rgba c) {
    return col(straight_from_premultiplied(c));
}

} // namespace

bool selectable_button(std::string_view label, bool selected, float width, float height) {
    const std::string id(label);
    // Without "##" find gives npos and substr keeps the whole label; "Menu##menu_file" shows
    // "Menu".
    const std::string_view shown = label.substr(0, label.find("##"));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // InvisibleButton asserts on a zero size, so each side is at least 1 px.
    const ImVec2 size{std::max(width, 1.0f), std::max(height, 1.0f)};
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const ThemeColors &t = current_theme();
    const Rgba fill = selected ? t.active.fill : t.inactive.fill;
    const Rgba text = selected ? t.active.text : t.inactive.text;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 max{min.x + size.x, min.y + size.y};

    dl->AddRectFilled({min.x, min.y + 1.5f}, {max.x, max.y + 1.5f}, col(IM_COL32(15, 15, 18, 255)), kRounding);
    // The shadow stays 1.5 px below the resting place while the body sinks by 1, leaving 0.5 px of
    // it visible: that makes the button look pressed in.
    const float drop = (selected || held) ? 1.0f : 0.0f;
    const ImVec2 b0{min.x, min.y + drop}, b1{max.x, max.y + drop};
    if (selected) {
        Rgba halo = fill;
        halo.a = 35;
        dl->AddRectFilled({b0.x - 2, b0.y - 2}, {b1.x + 2, b1.y + 2}, premultiplied(premultiply_linear(halo)), 5.0f);
    }
    dl->AddRectFilled(b0, b1, col(fill), kRounding);
    const bool sunken = selected || held;
    // Only the top and left edges get this line, light when raised and dark when sunken, as if lit
    // from the upper left.
    const ImU32 bevel = col(sunken ? IM_COL32(10, 10, 12, 255) : IM_COL32(90, 90, 95, 255));
    const float bevel_width = sunken ? 1.2f : 1.0f;
    dl->AddLine({b0.x + 1, b0.y + 1}, {b1.x - 1, b0.y + 1}, bevel, bevel_width);
    dl->AddLine({b0.x + 1, b0.y + 1}, {b0.x + 1, b1.y - 1}, bevel, bevel_width);
    dl->AddRect(b0, b1, col(IM_COL32(30, 30, 35, 255)), kRounding, 0, 1.0f);
    if (hovered && !selected) dl->AddRectFilled(b0, b1, premultiplied({69, 69, 69, 15}), kRounding);

    ImFont *font = plat::gui::font(plat::gui::FontFamily::Sans, kLabelSize);
    const char *display = plat::gui::label(shown);
    const ImVec2 ts = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0.0f, display);
    // Centred on the moved body, not on the item's rectangle, so the label sinks with it.
    const ImVec2 at{(b0.x + b1.x - ts.x) * 0.5f, (b0.y + b1.y - ts.y) * 0.5f};
    dl->AddText(font, kLabelSize, at, col(text), display);
    // A second pass half a pixel to the right thickens the letters without a bold font.
    if (selected) dl->AddText(font, kLabelSize, {at.x + 0.5f, at.y}, col(text), display);
    return clicked;
}

} // namespace orvalis
