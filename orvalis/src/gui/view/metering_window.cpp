/*
 * Builds the metering window from three framed groups: the reception controls, the meters and the
 * button for the gains window. Each frame reads the radio state held in the App to mark the active
 * buttons and fill the bars. A click goes to an action such as set_filter or toggle_switch, and no
 * state is changed directly here. The button rows rely on widths from metering_width_three and
 * metering_width_two together with a horizontal spacing of 6 pushed around them.
 */
#include "gui/app/app.hpp"
#include "gui/app/translations.hpp"
#include "gui/view/meter_row.hpp"
#include "gui/view/radio_views.hpp"
#include "gui/view/view_actions.hpp"
#include "gui/view/view_widgets.hpp"
#include "platform/gui/text.hpp"

#include <imgui.h>

#include <string>

namespace orvalis {

using plat::gui::FontFamily;

namespace {

constexpr ImU32 kHeading = IM_COL32(100, 200, 255, 255);

const char *t(const App &app, const char *key) {
    return tr(app.lists.language, key);
}

// A row label "Filtre:" centred in a 54 x 22 box.
void row_label(const App &app, const char *key) {
    const std::string text = std::string(t(app, key)) + ":";
    const ImVec2 p = ImGui::GetCursorPos();
    // The same converted string is measured and drawn, so the centring matches what appears.
    const std::string shown = plat::gui::text(text);
    const ImVec2 sz = ImGui::CalcTextSize(shown.c_str());
    ImGui::SetCursorPos({p.x + (54 - sz.x) / 2, p.y + (22 - sz.y) / 2});
    ImGui::TextUnformatted(shown.c_str());
    // Back to the corner of the box, so that the Dummy claims the full 54 x 22 whatever the length
    // of the translated word. The buttons of every labelled row then start at the same place. The
    // 54 and the gap of 6 are counted in metering_width_three and must change with it.
    ImGui::SetCursorPos(p);
    ImGui::Dummy({54, 22});
    ImGui::SameLine(0, 6);
}

void filter_buttons(App &app, float w) {
    row_label(app, "lbl_filter");
    for (uint8_t d = 1; d <= 3; ++d) {
        // The first button needs no SameLine, because row_label already left the cursor on its
        // row.
        if (d > 1) ImGui::SameLine();
        if (view_button("FIL" + std::to_string(d), app.radio.active().filter == d, w, 22, "mid.filter", d))
            set_filter(app, d);
    }
}

void preamp_buttons(App &app, float w) {
    static constexpr const char *kLabels[] = {"OFF", "AMP1", "AMP2"};
    row_label(app, "lbl_pamp");
    for (uint8_t v = 0; v <= 2; ++v) {
        if (v > 0) ImGui::SameLine();
        // The radio's preamp value doubles as the label index, so the order of kLabels must follow
        // the values 0 to 2.
        if (view_button(kLabels[v], app.radio.preamp == v, w, 22, "mid.preamp", v)) set_preamp(app, v);
    }
}

void agc_buttons(App &app, float w) {
    static constexpr const char *kLabels[] = {"FAST", "MID", "SLOW"};
    row_label(app, "lbl_agc");
    for (uint8_t v = 1; v <= 3; ++v) {
        if (v > 1) ImGui::SameLine();
        // AGC values start at 1, hence the shift: 1 shows FAST and 3 shows SLOW.
        if (view_button(kLabels[v - 1], app.radio.agc == v, w, 22, "mid.agc", v)) set_agc(app, v);
    }
}

void toggle_button(App &app, const char *key, bool on, Switch s, float w) {
    // By ImGui convention the part after ## is not displayed but counts for the id, which keeps
    // two buttons apart even if their translations are the same.
    if (view_button(std::string(t(app, key)) + "##" + key, on, w, 22, key)) toggle_switch(app, s);
}

void nb_nr_buttons(App &app, float w) {
    toggle_button(app, "btn_nb", app.radio.noise_blanker, Switch::NoiseBlanker, w);
    ImGui::SameLine();
    toggle_button(app, "btn_nr", app.radio.noise_reduction, Switch::NoiseReduction, w);
}

void att_tuner_buttons(App &app, float w) {
    toggle_button(app, "btn_att", app.radio.attenuator, Switch::Attenuator, w);
    ImGui::SameLine();
    toggle_button(app, "btn_tuner", app.radio.tuner, Switch::Tuner, w);
}

void gains_window_button(App &app, float w) {
    if (view_button(std::string(t(app, "menu_settings")) + "##gains", app.windows.show_gains_window, w, 26,
                    "mid.gains"))
        toggle_gains_window(app);
}

void heading(const App &app) {
    colored_text(t(app, "lbl_reception"), on_frame(app.windows.selected_theme, kHeading), 0, FontFamily::SansBold);
}

void meters(const App &app) {
    const auto &r = app.radio;
    const Theme theme = app.windows.selected_theme;
    // As the radio reads them: a meter never read reads 0.
    auto reading = [&](uint8_t sub) { return r.meter(sub).value_or(0); };
    // Without PTT the S-meter alone is drawn; with it, the four transmit meters are.
    if (!r.ptt) {
        const uint8_t s = reading(kMeterS);
        // The colour computed from the value goes to the reading text, while the segments keep
        // their fixed bands. The full scale of 241 is also where s_meter_colour reaches its final
        // red.
        meter_bar(t(app, "lbl_audio_in"), s, s_meter_colour(s), 241, MeterKind::S, theme);
        return;
    }
    // A full bar at 213 matches the label, which reaches 100W there. Likewise 120 is 3.0 for SWR
    // and 100% for ALC, and 210 is the top of the compression scale, so a change to a label
    // formula needs the matching full scale here.
    meter_bar(t(app, "lbl_audio_out"), reading(kMeterPo), IM_COL32(255, 110, 64, 255), 213, MeterKind::Po, theme);
    vspace(6);
    meter_bar("SWR", reading(kMeterSwr), IM_COL32(245, 0, 87, 255), 120, MeterKind::Swr, theme);
    vspace(6);
    meter_bar("ALC", reading(kMeterAlc), IM_COL32(41, 182, 246, 255), 120, MeterKind::Alc, theme);
    vspace(6);
    meter_bar("Compression", reading(kMeterComp), IM_COL32(255, 235, 59, 255), 210, MeterKind::Comp, theme);
}

} // namespace

void show_metering_body(App &app, plat::gui::Frame &) {
    // Measured once before the first group, so the three frames come out equally wide.
    const float w = ImGui::GetContentRegionAvail().x;
    const FrameStyle style = view_group_frame(app.windows.selected_theme);
    {
        FramedGroup g(style, w);
        heading(app);
        vspace(8);
        // The rows must fit inside the frame, so button widths come from the group's inner width
        // and not from w.
        const float l = g.inner_width();
        const float b3 = metering_width_three(l), b2 = metering_width_two(l);
        // Only the horizontal spacing changes, to the 6 points the width formulas assume between
        // buttons. Each push needs its pop, so an early return between the two would leave ImGui's
        // style stack unbalanced.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, ImGui::GetStyle().ItemSpacing.y});
        filter_buttons(app, b3);
        vspace(6);
        preamp_buttons(app, b3);
        vspace(6);
        agc_buttons(app, b3);
        vspace(8);
        view_separator(l, 6, separator_colour(app.windows.selected_theme));
        vspace(8);
        nb_nr_buttons(app, b2);
        vspace(6);
        att_tuner_buttons(app, b2);
        ImGui::PopStyleVar();
    }
    vspace(10);
    {
        FramedGroup g(style, w);
        heading(app);
        vspace(6);
        meters(app);
    }
    vspace(10);
    {
        // The block ends the life of g with the group's contents, as for the two groups above.
        FramedGroup g(style, w);
        gains_window_button(app, g.inner_width());
    }
}

} // namespace orvalis
