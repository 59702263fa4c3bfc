/*
 * Lays out, measures and paints a journal line as time, badge and wrapped message. Measuring and
 * painting share the styles, the spacing and the vertical offset of the message, so a change to
 * one must be made in the other, or the computed heights no longer fit the painted rows.
 */
#include "ui/mod/journal_row.hpp"

#include "ui/mod/widgets.hpp"

#include <algorithm>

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
    // Reached only by a value outside the enumerators; Info has its own case, so the call recurses
    // once.
    return kind_look(LogKind::Info);
}

namespace {

constexpr float kRowItemSpacing = 6.0f;
const TextStyle kTimeStyle{Face::Mono, 11.0f, colour::secondary};
TextStyle message_style(const KindLook &look) {
    return {Face::Mono, 11.5f, look.message};
}

// Where the message starts from the row's left edge.
float message_left(const LogEntry &entry, const KindLook &look) {
    // Adds up the widths the painter places before the message, with one gap after the time and
    // one after the badge.
    return text_width(entry.timestamp, kTimeStyle) + kRowItemSpacing + badge_size(look.badge).x + kRowItemSpacing;
}

} // namespace

float journal_row_height() {
    return badge_size("INFO").y;
}

float journal_row_height(const LogEntry &entry, float width) {
    const KindLook look = kind_look(entry.kind);
    // The message has only the width left after the time and badge: if they take 120 of 400
    // points, it wraps at 280.
    const float text_h = wrapped_text_height(entry.message, message_style(look), width - message_left(entry, look));
    // The 1.75 is the painter's downward shift of the message; a short message still gets the
    // badge's height.
    return std::max(journal_row_height(), text_h + 1.75f);
}

void journal_row_painter(const LogEntry &entry, float width) {
    const KindLook look = kind_look(entry.kind);
    // 6 points between the row's items; rows keep the list's own spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kRowItemSpacing, ImGui::GetStyle().ItemSpacing.y));
    // Texts centred on the badge, which is 4 points taller than its 11-point text.
    const float y0 = ImGui::GetCursorPosY(), x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosY(y0 + 2.0f);
    label(entry.timestamp, kTimeStyle);
    ImGui::SameLine();
    // SameLine sets the vertical position too, so each item's own height must be set after it.
    ImGui::SetCursorPosY(y0);
    badge_label(look.badge, look.fill, look.badge_text);
    ImGui::SameLine();
    ImGui::SetCursorPosY(y0 + 1.75f);
    // The wrap position is measured in window coordinates, hence the added `x0`; a negative value
    // turns wrapping off.
    ImGui::PushTextWrapPos(width > 0.0f ? x0 + width : -1.0f);
    label(entry.message, message_style(look));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
}

} // namespace pentrel::ui
