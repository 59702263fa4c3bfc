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

constexpr float kSliderWidth = 220.0f;
constexpr float kMinSliderWidth = 80.0f;

// The description wraps at the frame's right edge.
void heading(std::string_view title, std::string_view description, float right) {
    label(title, {Face::Strong, kDefaultTextSize, colour::heading});
    ImGui::PushTextWrapPos(right);
    label(description, {Face::Plain, 11.0f, colour::secondary});
    ImGui::PopTextWrapPos();
    space(4.0f);
}

constexpr const char *kRowLabels[] = {
    "PBT 1 (Interne) :", "PBT 2 (Externe) :", "Sélectivité Manuel :", "Fréquence Notch :"};

// Where every row's widget starts, from the frame's left edge.
float widget_column() {
    float column = 0.0f;
    for (const char *l : kRowLabels)
        column = std::max(column, text_width(l));
    return column + ImGui::GetStyle().ItemSpacing.x;
}

// The label, then the cursor at the widget column.
void row_label(std::string_view text, float left) {
    ImGui::AlignTextToFramePadding();
    label(text);
    ImGui::SameLine();
    ImGui::SetCursorPosX(left + widget_column());
}

// A slider that fills what the row leaves, up to its usual width, so a narrow
// column keeps the whole row inside the frame.
float slider_width(float inner, float after) {
    return std::clamp(inner - widget_column() - after, kMinSliderWidth, kSliderWidth);
}

} // namespace

const ChoiceTexts notch_width_choices{kNotchWidthFaces, "WIDE (Large)", kNotchWidthList};

void apply_twin_pbt(ConfigApp &app) {
    if (app.port)
        app.log_outcome(pentrel::apply_twin_pbt(app.port.get(), app.civ_address, app.dsp_filters),
                        "Twin PBT synchronisé.", "Twin PBT non synchronisé");
}

void apply_notch(ConfigApp &app) {
    if (app.port)
        app.log_outcome(pentrel::apply_notch(app.port.get(), app.civ_address, app.dsp_filters), "Notch synchronisé.",
                        "Notch non synchronisé");
}

void show_pbt_notch_panel(ConfigApp &app) {
    const bool enabled = civ_buttons_enabled(app);
    DspFilterSet &f = app.dsp_filters;
    // Both frames as wide as the column.
    const float inner = ImGui::GetContentRegionAvail().x - 2 * 6.0f;

    const float index_w = ImGui::GetStyle().ItemSpacing.x + text_width("Index");
    const SliderSpec shift{-1275, 1275, 1, " Hz", nullptr, slider_width(inner, 0.0f)};
    const SliderSpec notch_index{0, 255, 1, {}, nullptr, slider_width(inner, index_w)};

    begin_group_frame();
    const float left = ImGui::GetCursorPosX();
    const float right = left + inner; // window coordinates, as the wrap position takes them
    ImGui::Dummy(ImVec2(inner, 0.0f));
    heading("🎚️ Décalage Twin PBT", "Déplacement électronique de la bande passante intérieure / extérieure.",
            right);
    row_label("PBT 1 (Interne) :", left);
    int_slider("pbt1", f.PbtInnerHz, shift);
    row_label("PBT 2 (Externe) :", left);
    int_slider("pbt2", f.PbtOuterHz, shift);
    if (button("🔄 Recentrer PBT (0 Hz)")) f.PbtInnerHz = f.PbtOuterHz = 0;
    ImGui::SameLine();
    if (button("📤 Appliquer PBT CI-V", ButtonLook().enabled_if(enabled).coloured(colour::warning))) apply_twin_pbt(app);
    end_group_frame();

    space(8.0f);

    begin_group_frame();
    ImGui::Dummy(ImVec2(inner, 0.0f));
    heading("🎯 Filtre Réjecteur (Notch)", "Élimination des porteuses et hétérodynes parasites.", right);
    flag_checkbox("auto_notch", f.AutoNotch, "Auto Notch (SSB/AM)", "Auto Notch (SSB/AM)");
    ImGui::SameLine();
    flag_checkbox("manual_notch", f.ManualNotch, "Manual Notch (CW/SSB)", "Manual Notch (CW/SSB)");
    row_label("Sélectivité Manuel :", left);
    choice_combo("notch_width", 130.0f, f.ManualNotchWidth, notch_width_choices);
    row_label("Fréquence Notch :", left);
    int_slider("notch_position", f.ManualNotchPosition, notch_index);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label("Index", {Face::Plain, kDefaultTextSize, colour::secondary});
    if (button("📤 Appliquer Notch CI-V", ButtonLook().enabled_if(enabled).coloured(colour::warning))) apply_notch(app);
    end_group_frame();
}

} // namespace pentrel::ui
