/*
 * Draws one meter: name and reading share a header line, and a segmented bar lies below. The bar's
 * space is reserved as one ImGui item, then painted through the window's draw list, so painting
 * does not move the cursor.
 */
#include "gui/view/meter_row.hpp"

#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"

#include <algorithm>
#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {
void meter_header(std::string_view name, uint8_t value, ImU32 colour, MeterKind kind, Theme theme) {
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;
    colored_text(name, on_frame(theme, IM_COL32(220, 220, 220, 255)), 11, FontFamily::SansBold);
    const std::string reading = meter_value_label(value, kind);
    ImGui::SameLine();
    // Flush right when there is room, otherwise directly after the name.
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), left + width - text_width(reading, 11, FontFamily::SansBold)));
    colored_text(reading, on_frame(theme, colour), 11, FontFamily::SansBold);
}
} // namespace

void meter_bar(std::string_view name, uint8_t value, ImU32 colour, float full_scale, MeterKind kind, Theme theme) {
    meter_header(name, value, colour, kind, theme);
    vspace(2);
    // Borders and gaps take 61 points, so this minimum keeps the segment width from going
    // negative.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 61.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, 14});
    // Must directly follow the Dummy, since the probe records the last item submitted.
    probe_item("meter", static_cast<int>(kind));
    const ImVec2 b{a.x + width, a.y + 14};
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, IM_COL32(18, 18, 22, 255), 4);
    dl->AddRect(a, b, IM_COL32(45, 45, 50, 255), 4, 0, 1);
    // Two points go to the borders and 59 to the gaps. A width of 361 gives segments of 5 at a
    // step of 6, the last ending at 360.
    const float sw = (width - 2 - 59) / 60;
    const int lit = meter_lit_segments(value, full_scale);
    for (int i = 0; i < kMeterSegments; ++i) {
        const float l = a.x + 1 + static_cast<float>(i) * (sw + 1);
        dl->AddRectFilled({l, a.y + 2}, {l + sw, b.y - 2}, meter_segment_colour(i, i < lit), 1);
    }
}

} // namespace orvalis
