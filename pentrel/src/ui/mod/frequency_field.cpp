/*
 * Draws an editable frequency cell and builds the texts that explain a refused value. Typed text
 * lives in a per-thread map under the field's ImGui id while the field is active; the first frame
 * without focus removes it, parses it and checks its range before `hz` changes.
 */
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

} // namespace

std::string frequency_refusal_text(uint64_t hz) {
    return "Non pris : " + out_of_radio_range_text(hz) + ". La valeur précédente est gardée.";
}

std::string held_refusal(const std::vector<StrayFrequency> &strays, FrequencyRole role) {
    // The first stray in the role supplies the reason; later ones are not named.
    for (const StrayFrequency &s : strays)
        if (s.role == role) return "Refusé : " + stray_text(s) + ". Cette ligne n'est pas envoyée à la radio.";
    return {};
}

bool frequency_field(std::string_view id, uint64_t &hz, float width, std::string_view held) {
    const std::string label = "##" + std::string(id);
    const ImGuiID key = ImGui::GetID(label.c_str());
    auto typed = g_typed.find(key);
    std::string text = typed != g_typed.end() ? typed->second : frequency_text(hz);
    const std::string refusal = entry_refusal(key, held);
    const std::string *why = refusal.empty() ? nullptr : &refusal;
    ImGui::SetNextItemWidth(width);
    begin_refused_entry(why);
    ImGui::InputText(label.c_str(), &text);
    note_item(label);
    end_refused_entry(why);
    // InputText works on a local string, so the text has to be saved on each active frame or the
    // typing would be lost on the next.
    if (ImGui::IsItemActive()) {
        g_typed[key] = std::move(text);
        return false;
    }
    // No saved text means that no edit was in progress, so there is nothing to commit.
    if (typed == g_typed.end()) return false;
    // The focus has left: the typed text is read once, then the field shows
    // the stored value again.
    g_typed.erase(typed);
    auto parsed = parse_frequency_mhz_text(text);
    if (!parsed) return false;
    if (!in_radio_range(parsed.value())) {
        note_typed_refusal(key, frequency_refusal_text(parsed.value()));
        return false;
    }
    // Comes before the equality test, so retyping the stored value also clears the mark of an
    // earlier refusal.
    drop_typed_refusal(key);
    if (parsed.value() == hz) return false;
    hz = parsed.value();
    return true;
}

} // namespace pentrel::ui
