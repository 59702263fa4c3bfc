#include "ui/mod/frequency_field.hpp"

#include "config_records/radio_range.hpp"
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
// Why the last text typed into a field was not taken, until one is.
thread_local std::unordered_map<ImGuiID, std::string> g_refused;

} // namespace

std::string frequency_refusal_text(uint64_t hz) {
    return "Non pris : " + out_of_radio_range_text(hz) + ". La valeur précédente est gardée.";
}

bool frequency_field(std::string_view id, uint64_t &hz, float width) {
    const std::string label = "##" + std::string(id);
    const ImGuiID key = ImGui::GetID(label.c_str());
    auto typed = g_typed.find(key);
    std::string text = typed != g_typed.end() ? typed->second : frequency_text(hz);
    const auto refused = g_refused.find(key);
    const std::string *why = refused != g_refused.end() ? &refused->second : nullptr;
    ImGui::SetNextItemWidth(width);
    begin_refused_entry(why);
    ImGui::InputText(label.c_str(), &text);
    note_item(label);
    end_refused_entry(why);
    if (ImGui::IsItemActive()) {
        g_typed[key] = std::move(text);
        return false;
    }
    if (typed == g_typed.end()) return false;
    // The focus has left: the typed text is read once, then the field shows
    // the stored value again.
    g_typed.erase(typed);
    auto parsed = parse_frequency_mhz_text(text);
    if (!parsed) return false;
    if (!in_radio_range(parsed.value())) {
        g_refused[key] = frequency_refusal_text(parsed.value());
        return false;
    }
    g_refused.erase(key);
    if (parsed.value() == hz) return false;
    hz = parsed.value();
    return true;
}

} // namespace pentrel::ui
