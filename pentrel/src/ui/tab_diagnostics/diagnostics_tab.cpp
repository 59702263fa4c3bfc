#include "ui/mod/style.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/tab_diagnostics/bus_monitor.hpp"

namespace pentrel::ui {

// Two columns filling the rest of the panel: the facts of the radio on the
// left (0.45 of the width), a vertical line, the bus monitor on the right.
void show_diagnostics_tab(ConfigApp &app) {
    constexpr float gap = 6.0f;
    const ImVec2 top = ImGui::GetCursorPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float left_w = avail.x * 0.45f;

    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(top.x + left_w);
    ImGui::Dummy(ImVec2(left_w, 0.0f));
    show_diagnostics_info(app, left_w);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();

    const ImVec2 screen_top = ImGui::GetWindowPos();
    const float line_x = screen_top.x - ImGui::GetScrollX() + top.x + left_w + gap;
    const float y0 = screen_top.y - ImGui::GetScrollY() + top.y;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(line_x, y0), ImVec2(line_x, y0 + avail.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);

    ImGui::SetCursorPos(ImVec2(top.x + left_w + 2 * gap + 1.0f, top.y));
    ImGui::BeginGroup();
    show_bus_monitor(app);
    ImGui::EndGroup();
}

} // namespace pentrel::ui
