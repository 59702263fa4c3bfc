#include "ui/mod/journal_row.hpp"

#include "ui/mod/widgets.hpp"

namespace pentrel::ui {

KindLook kind_look(LogKind kind) {
    constexpr Rgb white{255, 255, 255};
    switch (kind) {
    case LogKind::Info: return {log_kind_badge(kind), colour::plate, colour::heading, colour::text};
    case LogKind::Tx: return {log_kind_badge(kind), {30, 80, 140}, white, colour::heading};
    case LogKind::Rx: return {log_kind_badge(kind), {35, 110, 60}, white, colour::success};
    case LogKind::Warn: return {log_kind_badge(kind), {150, 90, 20}, white, colour::warning};
    case LogKind::Err: return {log_kind_badge(kind), {160, 30, 30}, white, colour::error};
    }
    return kind_look(LogKind::Info);
}

float journal_row_height() {
    return badge_size("INFO").y;
}

void journal_row_painter(const LogEntry &entry) {
    const KindLook look = kind_look(entry.kind);
    // 6 points between the row's items; rows keep the list's own spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
    // Texts centred on the badge, which is 4 points taller than its 11-point text.
    const float y0 = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y0 + 2.0f);
    label(entry.timestamp, {Face::Mono, 11.0f, colour::secondary});
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0);
    badge_label(look.badge, look.fill, look.badge_text);
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0 + 1.75f);
    label(entry.message, {Face::Mono, 11.5f, look.message});
    ImGui::PopStyleVar();
}

} // namespace pentrel::ui
