#include "ui/tab_diagnostics/bus_monitor.hpp"

#include "platform/gui/text.hpp"
#include "ui/mod/journal_row.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_stdlib.h>

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace pentrel::ui {
namespace {

locale_t utf8_ctype() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

namespace {

// Appends the lower case of `utf8` to `out`: ASCII byte by byte, other
// characters through the C library's Unicode table.
void append_lower(std::string_view utf8, std::string &out) {
    locale_t loc = utf8_ctype();
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            ++i;
            continue;
        }
        // One UTF-8 sequence; a malformed one is copied as it is.
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        bool whole = n > 1 && i + n <= utf8.size();
        char32_t u = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
        for (size_t k = 1; whole && k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            whole = (cc & 0xC0) == 0x80;
            u = (u << 6) | (cc & 0x3F);
        }
        if (!whole) {
            out += utf8[i++];
            continue;
        }
        const char32_t lower = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(u), loc)) : u;
        if (lower == u)
            out.append(utf8.substr(i, n));
        else
            out += plat::gui::encode_utf8(std::u32string_view(&lower, 1));
        i += n;
    }
}

} // namespace

std::string lower_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    append_lower(utf8, out);
    return out;
}

std::vector<const LogEntry *> filtered_journal(const Journal &journal, std::string_view filter) {
    std::vector<const LogEntry *> view;
    view.reserve(journal.size());
    const std::string f = lower_case(filter);
    std::string message;
    for (const LogEntry &e : journal) {
        if (!f.empty()) {
            message.clear();
            append_lower(e.message, message);
            if (message.find(f) == std::string::npos) continue;
        }
        view.push_back(&e);
    }
    return view;
}

namespace {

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
    const auto view = filtered_journal(app.journal, app.journal_filter);
    const float row_step = journal_row_height() + style.ItemSpacing.y;
    const float room = column_bottom - ImGui::GetCursorScreenPos().y - margin - 10.0f;
    const float content = view.empty() ? ImGui::GetTextLineHeightWithSpacing() : row_step * view.size();
    const float height = std::max(ImGui::GetTextLineHeight(), std::min(room, content + style.WindowPadding.y));
    if (ImGui::BeginChild("##bus_monitor_rows", ImVec2(inner_width, height), false)) {
        if (view.empty()) {
            label("Aucun événement enregistré.", {Face::Italic, kDefaultTextSize, colour::secondary});
        } else {
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(view.size()), row_step);
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                    journal_row_painter(*view[i]);
            clipper.End();
        }
        stick_to_bottom(app.journal_autoscroll);
    }
    ImGui::EndChild();
    note_item("##bus_monitor_rows");

    end_group_frame();
}

} // namespace pentrel::ui
