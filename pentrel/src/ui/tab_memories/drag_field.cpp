#include "ui/tab_memories/drag_field.hpp"

#include "ui/mod/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

namespace pentrel::ui {
namespace {

// The one field being typed into: its id, the text and what it started as.
struct TypedField {
    ImGuiID id = 0;
    std::string text, initial;
    bool focus = false; // the focus is still to be asked for
    int frames = 0;     // frames left for the field to take the focus
};
thread_local TypedField g_typed;

// ImGui reads the display text as its format: every '%' doubled.
std::string as_format(const std::string &text) {
    std::string f;
    for (char c : text) {
        f += c;
        if (c == '%') f += '%';
    }
    return f;
}

bool typed_field(const char *id, double &value, const DragSpec &spec, DragParser parse, std::string_view held) {
    if (g_typed.focus) {
        ImGui::SetKeyboardFocusHere();
        g_typed.focus = false;
    }
    const ImGuiID key = ImGui::GetID(id);
    const std::string refusal = entry_refusal(key, held);
    const std::string *why = refusal.empty() ? nullptr : &refusal;
    begin_refused_entry(why);
    ImGui::InputText(id, &g_typed.text, ImGuiInputTextFlags_AutoSelectAll);
    end_refused_entry(why);
    if (ImGui::IsItemDeactivated()) {
        const TypedField done = std::move(g_typed);
        g_typed = {};
        if (done.text == done.initial) return false;
        const auto v = parse(done.text);
        if (!v) return false;
        if (spec.refusal && (*v < spec.min || *v > spec.max)) {
            note_typed_refusal(key, spec.refusal(*v));
            return false;
        }
        drop_typed_refusal(key);
        const double clamped = std::clamp(*v, spec.min, spec.max);
        if (clamped == value) return false;
        value = clamped;
        return true;
    }
    // A field that never got the focus (the window lost it meanwhile) goes back to dragging.
    if (!ImGui::IsItemActive() && --g_typed.frames < 0) g_typed = {};
    return false;
}

} // namespace

bool drag_field(const char *id, double &value, const DragSpec &spec, DragFormatter format, DragParser parse,
                std::string_view held) {
    ImGui::SetNextItemWidth(spec.width);
    if (g_typed.id != 0 && g_typed.id == ImGui::GetID(id)) return typed_field(id, value, spec, parse, held);

    const std::string text = format(value);
    const std::string shown = as_format(text);
    const std::string refusal = entry_refusal(ImGui::GetID(id), held);
    const std::string *why = refusal.empty() ? nullptr : &refusal;
    begin_refused_entry(why);
    const bool moved = ImGui::DragScalar(
        id, ImGuiDataType_Double, &value, static_cast<float>(spec.speed), &spec.min, &spec.max, shown.c_str(),
        ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput | ImGuiSliderFlags_NoRoundToFormat);
    note_item(text);
    end_refused_entry(why);
    if (moved) drop_typed_refusal(ImGui::GetID(id));
    if (ImGui::IsItemDeactivated()) {
        const ImGuiIO &io = ImGui::GetIO();
        const bool dragged = io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;
        if (!dragged && !moved) {
            g_typed.id = ImGui::GetID(id);
            g_typed.text = g_typed.initial = format(value);
            g_typed.focus = true;
            g_typed.frames = 3;
        }
    }
    return moved;
}

} // namespace pentrel::ui
