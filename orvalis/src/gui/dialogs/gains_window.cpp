// The gains window: the radio's eleven levels as one column of flat sliders.
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/gain_levels.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr float kTrackHeight = 14;

ImU32 colour_of(Rgb8 c) {
    return IM_COL32(c.r, c.g, c.b, 255);
}

// The slider's own colour as text: on the dark panels of the other themes
// it is taken halfway to white, or the dark blue would hardly read.
ImU32 percent_colour(Theme theme, Rgb8 c) {
    if (theme == Theme::Light) return colour_of(c);
    const auto lift = [](uint8_t v) { return static_cast<uint8_t>((v + 255) / 2); };
    return IM_COL32(lift(c.r), lift(c.g), lift(c.b), 255);
}

// The name and the percentage above the track; the name keeps its contrast
// on the Light theme's pale panel.
void slider_header(const App &app, std::string_view name, uint8_t level, ImU32 colour) {
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    colored_text(name, on_frame(app.windows.selected_theme, IM_COL32(220, 220, 220, 255)), 11, FontFamily::SansBold);
    const std::string percent = level_percent_text(level);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(left + width - text_width(percent, 11, FontFamily::SansBold));
    colored_text(percent, colour, 11, FontFamily::SansBold);
}

void paint_track(ImVec2 min, ImVec2 max, uint8_t level, ImU32 colour, bool lit) {
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float x = min.x + (max.x - min.x) * static_cast<float>(level) / 255.0f;
    dl->AddRectFilled(min, max, IM_COL32(15, 15, 18, 255), 3);
    dl->AddRect(min, max, IM_COL32(45, 45, 50, 255), 3, 0, 1);
    if (x > min.x) {
        dl->AddRectFilled(min, {x, max.y}, colour, 3);
        dl->AddRectFilled(min, {x, min.y + 4}, premul(96, 96, 96, 30), 1);
    }
    const ImVec2 thumb_min{std::max(x - 4, min.x - 2), min.y - 2};
    const ImVec2 thumb_max{std::min(x + 4, max.x + 2), max.y + 2};
    dl->AddRectFilled(thumb_min, thumb_max, IM_COL32(180, 180, 185, 255), 2);
    dl->AddRect(thumb_min, thumb_max, IM_COL32(50, 50, 55, 255), 2, 0, 1);
    dl->AddLine({x, min.y - 1}, {x, max.y + 1}, IM_COL32(30, 30, 35, 255), 1.5f);
    if (lit) dl->AddRect(min, max, IM_COL32(255, 255, 255, 255), 3, 0, 1);
}

// A name and a percentage over a flat track: pressing or dragging on the
// track sets the level under the pointer. Sets changed when the level moved.
void level_slider(const App &app, std::string_view name, uint8_t &level, Rgb8 colour, bool &changed, int id) {
    ImGui::PushID(id);
    slider_header(app, name, level, percent_colour(app.windows.selected_theme, colour));
    vspace(2);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool pressed = ImGui::InvisibleButton("##track", {width, kTrackHeight});
    probe_item("gains.track", id);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const bool active = ImGui::IsItemActive();
    if ((pressed || active) && ImGui::IsMousePosValid()) {
        const uint8_t v = level_at(ImGui::GetIO().MousePos.x, min.x, max.x);
        if (v != level) {
            level = v;
            changed = true;
        }
    }
    paint_track(min, max, level, colour_of(colour), ImGui::IsItemHovered() || active);
    ImGui::PopID();
}

} // namespace

void show_gains_panel(App &app, plat::gui::Frame &) {
    for (size_t i = 0; i < kGainRows.size(); ++i) {
        const GainRow &row = kGainRows[i];
        uint8_t level = app.radio.*row.field;
        bool changed = false;
        ImGui::BeginGroup();
        level_slider(app, tr(app.lists.language, row.name_key), level, row.colour, changed, static_cast<int>(i));
        ImGui::EndGroup();
        if (changed) set_gain_level(app, row, level);
        vspace(i + 1 == kGainRows.size() ? 12 : 8);
    }
    const std::string close = plat::gui::text(tr(app.lists.language, "btn_close")) + "##close";
    if (ImGui::Button(close.c_str(), {ImGui::GetContentRegionAvail().x, 0})) app.windows.show_gains_window = false;
    probe_item("gains.close");
}

} // namespace orvalis
