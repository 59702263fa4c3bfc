#include "ui/tab_diagnostics/bus_monitor.hpp"

#include "platform/gui/text.hpp"
#include "ui/mod/journal_row.hpp"
#include "ui/mod/text_case.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>

namespace pentrel::ui {

namespace {

// Measures the rows that came since the last frame, or all of them for a
// new width or a view found again from the start.
void lay_out(JournalRowTops &rows, const Journal &journal, const JournalFilter &filter, const std::vector<size_t> &view,
             float width, float step_gap) {
    if (rows.width != width || rows.generation != filter.generation()) {
        rows.width = width;
        rows.generation = filter.generation();
        rows.top.assign(1, 0.0f);
    }
    for (size_t i = rows.top.size() - 1; i < view.size(); ++i)
        rows.top.push_back(rows.top.back() + journal_row_height(journal[view[i]], width) + step_gap);
}

// Keeps the list at its end while it grows, until the operator scrolls up;
// back at the end, it follows again. Remembered per list by the toolkit.
void stick_to_bottom(bool enabled) {
    ImGuiStorage *st = ImGui::GetStateStorage();
    const ImGuiID follow_id = ImGui::GetID("##follow"), last_id = ImGui::GetID("##last_scroll");
    bool follow = st->GetBool(follow_id, true);
    const float y = ImGui::GetScrollY(), max = ImGui::GetScrollMaxY();
    if (y < st->GetFloat(last_id, 0.0f) - 0.5f) follow = false; // scrolled up
    if (y >= max - 0.5f) follow = true;                         // at the end
    // Past the end: the toolkit clamps it to the end of next frame's content.
    if (enabled && follow) ImGui::SetScrollY(max + 1.0e6f);
    st->SetBool(follow_id, follow);
    st->SetFloat(last_id, y);
}

} // namespace

std::string entry_count_text(size_t count) {
    return std::to_string(count) + " entrées";
}

void show_bus_monitor(ConfigApp &app) {
    constexpr float margin = 6.0f;
    const ImGuiStyle &style = ImGui::GetStyle();
    const float column_left = ImGui::GetCursorScreenPos().x;
    const float inner_width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 2 * margin);
    const float inner_right = column_left + margin + inner_width;
    const float column_bottom = ImGui::GetCursorScreenPos().y + ImGui::GetContentRegionAvail().y;

    begin_group_frame();

    // Header: title, and from the right edge the clear button, the checkbox,
    // a separator and the count.
    ImGui::AlignTextToFramePadding();
    label("📡 Moniteur Bus CI-V & Journal", {Face::Strong, kDefaultTextSize, colour::heading});
    const TextStyle count_style{Face::Plain, 11.0f, colour::secondary};
    const std::string count = entry_count_text(app.journal.size());
    const float clear_w = text_width("🧹 Vider") + 2 * style.FramePadding.x;
    const float check_w = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text_width("Auto-scroll");
    const float right_w = text_width(count, count_style) + 1.0f + check_w + clear_w + 4 * style.ItemSpacing.x;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, inner_right - right_w), ImGui::GetCursorScreenPos().y));
    ImGui::AlignTextToFramePadding();
    label(count, count_style);
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    ImGui::Checkbox("Auto-scroll", &app.journal_autoscroll);
    note_item("Auto-scroll");
    ImGui::SameLine();
    if (button("🧹 Vider", ButtonLook().hint("Effacer le journal"))) app.journal.clear();

    // Filter row.
    ImGui::AlignTextToFramePadding();
    label("Filtre :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(180.0f);
    ImGui::InputTextWithHint("##journal_filter", "Recherche TX, RX, ACK, ERR...", &app.journal_filter);
    note_item("##journal_filter");
    if (!app.journal_filter.empty()) {
        ImGui::SameLine();
        if (button("✖")) app.journal_filter.clear();
    }

    // The list, built after both rows so a clear or a reset shows at once.
    const std::vector<size_t> &view = app.journal_view.update(app.journal, app.journal_filter);
    // Rows wrap within the list, a scroll bar's width left for it.
    const float row_width = inner_width - style.ScrollbarSize - style.WindowPadding.x;
    JournalRowTops &rows = app.journal_rows;
    lay_out(rows, app.journal, app.journal_view, view, row_width, style.ItemSpacing.y);
    const float room = column_bottom - ImGui::GetCursorScreenPos().y - margin - 10.0f;
    const float content = view.empty() ? ImGui::GetTextLineHeightWithSpacing() : rows.top.back();
    const float height = std::max(ImGui::GetTextLineHeight(), std::min(room, content + style.WindowPadding.y));
    if (ImGui::BeginChild("##bus_monitor_rows", ImVec2(inner_width, height), false)) {
        if (view.empty()) {
            label("Aucun événement enregistré.", {Face::Italic, kDefaultTextSize, colour::secondary});
        } else {
            // Only the rows in view are built; the list keeps its whole height.
            const float y0 = ImGui::GetScrollY(), y1 = y0 + ImGui::GetWindowHeight();
            const auto first = std::upper_bound(rows.top.begin(), rows.top.end() - 1, y0) - rows.top.begin();
            const float origin = ImGui::GetCursorPosY();
            for (size_t i = first > 0 ? static_cast<size_t>(first - 1) : 0; i < view.size() && rows.top[i] < y1; ++i) {
                ImGui::SetCursorPosY(origin + rows.top[i]);
                journal_row_painter(app.journal[view[i]], row_width);
            }
            ImGui::SetCursorPosY(origin + rows.top.back());
            ImGui::Dummy(ImVec2(0.0f, 0.0f));
        }
        stick_to_bottom(app.journal_autoscroll);
    }
    ImGui::EndChild();
    note_item("##bus_monitor_rows");

    end_group_frame();
}

} // namespace pentrel::ui
