// The right column of the DSP tab: twin PBT above, notch below. These values
// are never read from the radio nor filed; the apply buttons send them.
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "ui/app/actions.hpp"
#include "ui/tab_dsp/dsp_tab.hpp"

#include <algorithm>

namespace pentrel::ui {
namespace {

constexpr Choice kNotchWidthFaces[] = {{2, "NARROW (Étroit)"}, {1, "MID (Moyen)"}};
constexpr Choice kNotchWidthList[] = {{0, "WIDE (Large)"}, {1, "MID (Moyen)"}, {2, "NARROW (Étroit)"}};

constexpr SliderSpec kShift{-1275, 1275, 1, " Hz", nullptr, 220.0f};
constexpr SliderSpec kNotchIndex{0, 255, 1, {}, nullptr, 220.0f};

void heading(std::string_view title, std::string_view description) {
    label(title, {Face::Strong, kDefaultTextSize, colour::heading});
    label(description, {Face::Plain, 11.0f, colour::secondary});
    space(4.0f);
}

constexpr const char *kRowLabels[] = {
    "PBT 1 (Interne) :", "PBT 2 (Externe) :", "Sélectivité Manuel :", "Fréquence Notch :"};

// The label, then the cursor where every row's widget starts.
void row_label(std::string_view text, float left) {
    float column = 0.0f;
    for (const char *l : kRowLabels)
        column = std::max(column, text_width(l));
    ImGui::AlignTextToFramePadding();
    label(text);
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + column + ImGui::GetStyle().ItemSpacing.x);
}

} // namespace

const ChoiceTexts notch_width_choices{kNotchWidthFaces, "WIDE (Large)", kNotchWidthList};

void apply_twin_pbt(ConfigApp &app) {
    if (!app.port) return;
    if (auto st = pentrel::apply_twin_pbt(app.port.get(), app.civ_address, app.dsp_filters); !st) {
        app.log(LogKind::Err, "Twin PBT non synchronisé : " + st.error().text);
        return;
    }
    app.log(LogKind::Info, "Twin PBT synchronisé.");
}

void apply_notch(ConfigApp &app) {
    if (!app.port) return;
    if (auto st = pentrel::apply_notch(app.port.get(), app.civ_address, app.dsp_filters); !st) {
        app.log(LogKind::Err, "Notch non synchronisé : " + st.error().text);
        return;
    }
    app.log(LogKind::Info, "Notch synchronisé.");
}

void show_pbt_notch_panel(ConfigApp &app) {
    const bool enabled = civ_buttons_enabled(app);
    DspFilterSet &f = app.dsp_filters;
    // Both frames as wide as the column.
    const float inner = ImGui::GetContentRegionAvail().x - 2 * 6.0f;

    begin_group_frame();
    const float left = ImGui::GetCursorPosX();
    ImGui::Dummy(ImVec2(inner, 0.0f));
    heading("🎚️ Décalage Twin PBT", "Déplacement électronique de la bande passante intérieure / extérieure.");
    row_label("PBT 1 (Interne) :", left);
    int_slider("pbt1", f.PbtInnerHz, kShift);
    row_label("PBT 2 (Externe) :", left);
    int_slider("pbt2", f.PbtOuterHz, kShift);
    if (button("🔄 Recentrer PBT (0 Hz)")) f.PbtInnerHz = f.PbtOuterHz = 0;
    ImGui::SameLine();
    if (button("📤 Appliquer PBT CI-V", ButtonLook().enabled_if(enabled).coloured(colour::warning))) apply_twin_pbt(app);
    end_group_frame();

    space(8.0f);

    begin_group_frame();
    ImGui::Dummy(ImVec2(inner, 0.0f));
    heading("🎯 Filtre Réjecteur (Notch)", "Élimination des porteuses et hétérodynes parasites.");
    flag_checkbox("auto_notch", f.AutoNotch, "Auto Notch (SSB/AM)", "Auto Notch (SSB/AM)");
    ImGui::SameLine();
    flag_checkbox("manual_notch", f.ManualNotch, "Manual Notch (CW/SSB)", "Manual Notch (CW/SSB)");
    row_label("Sélectivité Manuel :", left);
    choice_combo("notch_width", 130.0f, f.ManualNotchWidth, notch_width_choices);
    row_label("Fréquence Notch :", left);
    int_slider("notch_position", f.ManualNotchPosition, kNotchIndex);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label("Index", {Face::Plain, kDefaultTextSize, colour::secondary});
    if (button("📤 Appliquer Notch CI-V", ButtonLook().enabled_if(enabled).coloured(colour::warning))) apply_notch(app);
    end_group_frame();
}

} // namespace pentrel::ui
