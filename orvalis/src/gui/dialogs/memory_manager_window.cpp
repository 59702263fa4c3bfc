// The memory manager: the memory form above, and below it every memory in
// one collapsible group per category. A row's free space applies the memory
// to the radio; its buttons delete it or load it into the form.
#include "gui/app/app.hpp"
#include "gui/app/link_control.hpp"
#include "gui/app/translations.hpp"
#include "gui/dialogs/memory_editing.hpp"
#include "gui/dialogs/memory_form.hpp"
#include "gui/dialogs/tool_windows.hpp"
#include "gui/view/item_probe.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr float kRowHeight = 26;
constexpr float kRowGap = 4;
constexpr float kListHeight = 210;

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

struct ListColours {
    ImU32 header, title, name, tag, hover;
};

ListColours list_colours(Theme theme) {
    if (theme == Theme::Light)
        return {IM_COL32(70, 70, 75, 255), IM_COL32(20, 20, 25, 255), IM_COL32(70, 70, 75, 255),
                IM_COL32(110, 110, 115, 255), premul(0, 0, 0, 15)};
    return {IM_COL32(220, 220, 220, 255), IM_COL32(240, 240, 240, 255), IM_COL32(180, 180, 185, 255),
            IM_COL32(96, 96, 96, 255), premul(61, 61, 61, 12)};
}

// What the rows of one frame decided; acted on once the rows are drawn.
struct ListActions {
    std::optional<MemoryEntry> picked;
    std::optional<int32_t> deleted;
};

float button_width(const std::string &label) {
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void memory_list_header(App &app) {
    const ListColours c = list_colours(app.windows.selected_theme);
    ImGui::AlignTextToFramePadding();
    colored_text(t(app, "lbl_current_memories_list"), c.header);
    const std::string expand = plat::gui::text(t(app, "btn_expand_all")) + "##expand_all";
    const std::string collapse = plat::gui::text(t(app, "btn_collapse_all")) + "##collapse_all";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(
        std::max(ImGui::GetCursorPosX(), right - button_width(expand) - spacing - button_width(collapse)));
    if (ImGui::Button(collapse.c_str())) app.tools.memory_list_expand = false;
    probe_item("mem.collapse_all");
    ImGui::SameLine();
    if (ImGui::Button(expand.c_str())) app.tools.memory_list_expand = true;
    probe_item("mem.expand_all");
}

// Where a row's buttons end: the left edge of the list's scroll bar, also
// while the list has none. The bar comes and goes a frame or two after the
// list changes, and the window may show such a frame until the pointer
// comes back; buttons placed by it would then not be where they were seen.
float row_buttons_right(float row_right) {
    const ImGuiWindow *list = ImGui::GetCurrentWindow();
    return row_right - std::max(0.0f, ImGui::GetStyle().ScrollbarSize - list->ScrollbarSizes.x);
}

// The delete and modify buttons from `right` inwards; button_clicked tells
// whether one was. Returns the left edge they leave to the texts.
float memory_row_buttons(App &app, const MemoryEntry &m, ImVec2 min, ImVec2 max, float right, ListActions &actions,
                         bool &button_clicked) {
    const ImGuiStyle &style = ImGui::GetStyle();
    const std::string del = plat::gui::text("\U0001F5D1") + "##delete";
    const std::string modify = plat::gui::text("\u270F") + "##modify";
    const float h = ImGui::GetFrameHeight();
    const float y = min.y + (max.y - min.y - h) / 2;
    float x = right - 4 - button_width(del);
    ImGui::SetCursorScreenPos({x, y});
    if (ImGui::Button(del.c_str())) {
        actions.deleted = m.id;
        button_clicked = true;
    }
    probe_item("mem.delete", m.id);
    item_tooltip(t(app, "tooltip_delete"));
    x -= style.ItemSpacing.x + button_width(modify);
    ImGui::SetCursorScreenPos({x, y});
    if (ImGui::Button(modify.c_str())) {
        memory_form_load(app, m);
        button_clicked = true;
    }
    probe_item("mem.modify", m.id);
    item_tooltip(t(app, "tooltip_modify"));
    return x - style.ItemSpacing.x;
}

// Frequency, mode tag and name, left to right and centred in the row, clipped
// before the buttons.
void memory_list_row(const App &app, const MemoryEntry &m, ImVec2 min, ImVec2 max, float text_right) {
    const ListColours c = list_colours(app.windows.selected_theme);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(min, {std::max(min.x, text_right), max.y}, true);
    float x = min.x + 6;
    const auto add = [&](const std::string &text, ImU32 colour, float size) {
        TextFont f(FontFamily::Sans, size);
        const std::string shown = plat::gui::text(text);
        const ImVec2 sz = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
        dl->AddText({x, min.y + (max.y - min.y - sz.y) / 2}, colour, shown.data(), shown.data() + shown.size());
        x += sz.x + ImGui::GetStyle().ItemSpacing.x;
    };
    add(memory_row_frequency(m.frequency), c.title, default_text_size());
    add(memory_row_tag(m), c.tag, 11);
    add(m.name, c.name, default_text_size());
    dl->PopClipRect();
}

void memory_row(App &app, const MemoryEntry &m, ListActions &actions) {
    const ListColours c = list_colours(app.windows.selected_theme);
    ImGui::PushID(m.id);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool pressed = ImGui::InvisibleButton("##row", {width, kRowHeight});
    ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    probe_item("mem.row", m.id);
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (memory_row_near(app.radio.active().frequency, m)) {
        dl->AddRectFilled(min, max, premul(14, 50, 16, 40), 4);
        dl->AddRect(min, max, premul(30, 88, 33, 120), 4, 0, 1);
    } else if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddRectFilled(min, max, c.hover, 4);
    }
    bool button_clicked = false;
    const float text_right = memory_row_buttons(app, m, min, max, row_buttons_right(max.x), actions, button_clicked);
    memory_list_row(app, m, min, max, text_right);
    // The next row starts below this one and its gap.
    ImGui::SetCursorScreenPos({min.x, max.y});
    ImGui::Dummy({0, kRowGap});
    if (pressed && !button_clicked) actions.picked = m;
    ImGui::PopID();
}

// Only the rows inside the visible part of the list are built.
void memory_group_rows(App &app, const std::vector<uint32_t> &rows, ListActions &actions) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), kRowHeight + kRowGap);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            memory_row(app, app.lists.memories[rows[static_cast<size_t>(i)]], actions);
    clipper.End();
    ImGui::PopStyleVar();
}

void memory_groups_list(App &app, ListActions &actions) {
    const ListColours c = list_colours(app.windows.selected_theme);
    const std::vector<MemoryGroup> groups = memory_groups(app.lists.memories);
    if (groups.empty()) {
        plat::gui::show_text(t(app, "status_no_memories_saved"));
        return;
    }
    // Group titles are text on the panel, lit only while pointed at, so that
    // their colour reads on every theme.
    const ImGuiStyle &style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, style.Colors[ImGuiCol_FrameBgHovered]);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, style.Colors[ImGuiCol_FrameBgActive]);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const MemoryGroup &g = groups[gi];
        ImGui::PushID(g.category.data(), g.category.data() + g.category.size());
        if (app.tools.memory_list_expand) ImGui::SetNextItemOpen(*app.tools.memory_list_expand);
        ImGui::PushStyleColor(ImGuiCol_Text, c.title);
        const bool open =
            ImGui::TreeNodeEx("group", ImGuiTreeNodeFlags_CollapsingHeader, "%s", plat::gui::label(g.category));
        ImGui::PopStyleColor();
        probe_item("mem.group", static_cast<int>(gi));
        if (open) {
            ImGui::Indent();
            memory_group_rows(app, g.rows, actions);
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::PopStyleColor(3);
}

} // namespace

void show_mem_manager_window(App &app, plat::gui::Frame &frame) {
    show_memory_form(app);
    vspace(10);
    ImGui::Separator();
    memory_list_header(app);
    ListActions actions;
    {
        BoundedScroll area("##memory_list", kListHeight);
        memory_groups_list(app, actions);
        area.end();
        // What the list shows settles over the next frames, with no input to bring them.
        if (area.resized()) frame.request_repaint();
    }
    probe_item("mem.list");
    // The list changes only once every row is drawn from it.
    if (actions.deleted) memory_delete(app, *actions.deleted);
    if (actions.picked) {
        const MemoryEntry &m = *actions.picked;
        apply_memory(app, m.frequency, m.mode, m.is_data, m.filter, m.preamp);
    }
    app.tools.memory_list_expand.reset();
}

} // namespace orvalis
