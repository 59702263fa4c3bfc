#include "ui/mod/frequency_field.hpp"

#include "ui/mod/frequency.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <unordered_map>

namespace pentrel::ui {
namespace {

// What the operator is typing, by field, while the field has focus.
thread_local std::unordered_map<ImGuiID, std::string> g_typed;

} // namespace

bool frequency_field(std::string_view id, uint64_t &hz, float width) {
    const std::string label = "##" + std::string(id);
    const ImGuiID key = ImGui::GetID(label.c_str());
    auto typed = g_typed.find(key);
    std::string text = typed != g_typed.end() ? typed->second : frequency_text(hz);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(label.c_str(), &text);
    note_item(label);
    if (ImGui::IsItemActive()) {
        g_typed[key] = std::move(text);
        return false;
    }
    if (typed == g_typed.end()) return false;
    // The focus has left: the typed text is read once, then the field shows
    // the stored value again.
    g_typed.erase(typed);
    auto parsed = parse_frequency_mhz_text(text);
    if (!parsed || parsed.value() == hz) return false;
    hz = parsed.value();
    return true;
}

} // namespace pentrel::ui
