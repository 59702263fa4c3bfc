/*
 * Draws the toolbar and per-band grid of the band stacking registers and runs their CI-V
 * exchanges. The cells edit app.stack_bands in place, and the same list is what the exchanges fill
 * or send, so the screen and the next write share one state. The toolbar passes the whole list to
 * a block read or write, while a row button goes through find_register to reach a single register
 * and logs its own outcome. Resetting replaces the list, so references into it must not outlive a
 * button action.
 */
#include "ui/tab_stacking/stacking_tab.hpp"

#include "civ/settings/band_registers.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/channel_choices.hpp"
#include "ui/mod/frequency_field.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace pentrel::ui {
namespace {

using namespace std::chrono_literals;

constexpr GridStyle kStackGrid{10, 6, 60};
// One heading per column, and the count also sizes the table. The row loop in show_stacking_grid
// must fill its cells in this same order.
constexpr const char *kHeaders[] = {"Pile",   "Fréquence", "Mode",          "DATA",
                                    "Filtre", "Tonalité",  "Répéteur (Hz)", "Actions CI-V"};

// Takes the first band with this code and maps index 1..3 to Registers[0..2]; index 0 or 4, or an
// unknown band, gives null. The pointer leads into app.stack_bands and is good only until that
// list is replaced.
StackRegister *find_register(ConfigApp &app, uint8_t band_code, uint8_t index) {
    auto band = std::find_if(app.stack_bands.begin(), app.stack_bands.end(),
                             [&](const StackBand &b) { return b.BandCode == band_code; });
    if (band == app.stack_bands.end() || index < 1 || index > 3) return nullptr;
    return &band->Registers[index - 1];
}

std::string band_and_stack(uint8_t band_code, uint8_t index) {
    return "Bande " + std::to_string(band_code) + " Pile " + std::to_string(index);
}

// Shows tenths of a hertz as hertz: 885 appears as 88.5, and dragging to 100.0 stores 1000. The
// value is assigned only when DragFloat reports an edit, so drawing alone leaves a stored value
// outside 67.0..254.1 as it is.
void repeater_tone_field(const std::string &id, uint16_t &tenths) {
    float hz = static_cast<float>(tenths) / 10.0f;
    ImGui::SetNextItemWidth(95.0f);
    // AlwaysClamp also holds typed values to the range. Rounding comes before the cast because the
    // float product can fall just under a whole number, and truncating it would lose a tenth.
    if (ImGui::DragFloat(id.c_str(), &hz, 0.1f, 67.0f, 254.1f, "%.1f Hz", ImGuiSliderFlags_AlwaysClamp))
        tenths = static_cast<uint16_t>(std::clamp(std::round(hz * 10.0f), 0.0f, 65535.0f));
    note_item(id);
}

void stack_row_actions(bool enabled, uint8_t band_code, uint8_t index, ConfigApp &app) {
    const std::string which = std::to_string(band_code) + " Stack " + std::to_string(index);
    const std::string id = std::to_string(band_code) + "_" + std::to_string(index);
    // Only the horizontal gap shrinks. The push needs the matching pop below on the way out, or
    // the style would leak into later widgets.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, ImGui::GetStyle().ItemSpacing.y));
    const std::string read_hint = "Lire Bande #" + which;
    if (button("📥", ButtonLook().hint(read_hint).enabled_if(enabled), "stack_read_" + id))
        read_one_stack_register(app, band_code, index);
    ImGui::SameLine();
    const std::string write_hint = "Écrire Bande #" + which;
    if (button("📤", ButtonLook().hint(write_hint).enabled_if(enabled), "stack_write_" + id))
        write_one_stack_register(app, band_code, index);
    ImGui::PopStyleVar();
}

} // namespace

void read_all_stack_registers(ConfigApp &app) {
    journal_block_read(app, "[CI-V 1A 01]", "Lecture des 39 registres d'empilement terminée.",
                       "Lecture des registres d'empilement terminée",
                       [&] { return read_band_stack(app.port.get(), app.civ_address, app.stack_bands); });
}

void write_all_stack_registers(ConfigApp &app) {
    journal_block_write(app, "[CI-V 1A 01]", "Écriture des 39 registres d'empilement terminée.",
                        "Écriture des registres d'empilement terminée", [&](const Refusals &refused) {
                            return write_band_stack(app.port.get(), app.civ_address, app.stack_bands, refused);
                        });
}

// Changes memory only: the radio keeps its registers until a write is asked for.
void reset_stack_registers(ConfigApp &app) {
    app.stack_bands = default_band_stacks();
    app.log(LogKind::Info, "Band Stacking Registers réinitialisés aux valeurs d'origine.");
}

void read_one_stack_register(ConfigApp &app, uint8_t band_code, uint8_t index) {
    StackRegister *reg = find_register(app, band_code, index);
    if (!reg) return;
    if (auto st = read_stack_register(app.port.get(), app.civ_address, band_code, index, *reg, 150ms); st)
        app.log(LogKind::Info, "[CI-V 1A 01] " + band_and_stack(band_code, index) +
                                   " lu : " + std::to_string(reg->FrequencyHz) + " Hz");
    else
        app.log(LogKind::Err,
                "[CI-V 1A 01] Erreur lecture " + band_and_stack(band_code, index) + " : " + st.error().text);
}

// No index goes into the call: the number in the frame comes from the register's own StackIndex.
// The slot found by index must therefore carry that same number for the log line to name what was
// sent.
void write_one_stack_register(ConfigApp &app, uint8_t band_code, uint8_t index) {
    const StackRegister *reg = find_register(app, band_code, index);
    if (!reg) return;
    if (auto st = write_stack_register(app.port.get(), app.civ_address, band_code, *reg, 150ms); st)
        app.log(LogKind::Info,
                "[CI-V 1A 01] " + band_and_stack(band_code, index) + " écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    else
        app.log(LogKind::Err,
                "[CI-V 1A 01] Erreur écriture " + band_and_stack(band_code, index) + " : " + st.error().text);
}

void show_stacking_toolbar(ConfigApp &app) {
    const bool enabled = civ_buttons_enabled(app);
    if (button("📥 Lire les 39 Registres (1A 01)",
               ButtonLook()
                   .hint("Interroge l'IC-7300 pour récupérer les 3 piles de chacune des 13 bandes")
                   .enabled_if(enabled)))
        read_all_stack_registers(app);
    ImGui::SameLine();
    if (button("📤 Écrire les 39 Registres",
               ButtonLook()
                   .hint("Transmet les 39 registres configurés vers la mémoire de l'IC-7300")
                   .enabled_if(enabled)
                   .coloured(colour::warning)))
        write_all_stack_registers(app);
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    // Stays clickable when the CI-V buttons are disabled, since it exchanges nothing.
    if (button("🔄 Réinitialiser aux valeurs usine",
               ButtonLook().hint("Restaure les fréquences et modes par défaut du manuel constructeur Icom")))
        reset_stack_registers(app);
}

// band_index picks the list entry and builds the widget ids, while band_code is what the row
// buttons look up and send. Both must describe the same band, or a row would show one register and
// exchange another. An index out of range returns before the frame is opened, so no begin is left
// without its end.
void show_stacking_grid(ConfigApp &app, size_t band_index, uint8_t band_code) {
    if (band_index >= app.stack_bands.size()) return;
    begin_group_frame();
    const std::string grid_id = "grid_stacking_band_" + std::to_string(band_index);
    if (begin_striped_grid(grid_id.c_str(), static_cast<int>(std::size(kHeaders)), kStackGrid)) {
        grid_headers(kHeaders, kStackGrid);
        const bool enabled = civ_buttons_enabled(app);
        for (size_t row = 0; row < 3; ++row) {
            // Re-fetched per row: a row action may have replaced the band list.
            if (band_index >= app.stack_bands.size()) break;
            // Valid up to the row's buttons, which come last because a click there may change the
            // list; nothing may use reg after them.
            StackRegister &reg = app.stack_bands[band_index].Registers[row];
            // The row position, not StackIndex, makes the id, so widgets stay distinct even if two
            // registers carry the same number.
            const std::string cell = std::to_string(band_index) + "_" + std::to_string(row);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            row_badge("Stack " + std::to_string(reg.StackIndex), colour::plate, colour::heading);
            ImGui::TableNextColumn();
            frequency_field("stack_freq_" + cell, reg.FrequencyHz, 115.0f,
                            held_refusal(stray_frequencies(reg), FrequencyRole::Single));
            ImGui::TableNextColumn();
            choice_combo("stack_mode_" + cell, 75.0f, reg.Mode, kModeChoices);
            ImGui::TableNextColumn();
            flag_checkbox("stack_data_" + cell, reg.DataMode, "", "");
            ImGui::TableNextColumn();
            choice_combo("stack_fil_" + cell, 55.0f, reg.Filter, kFilterChoices);
            ImGui::TableNextColumn();
            choice_combo("stack_tone_" + cell, 65.0f, reg.ToneMode, kToneModeChoices);
            ImGui::TableNextColumn();
            // This id goes straight to DragFloat as its label; ImGui hides what follows ## but
            // still uses it to identify the widget.
            repeater_tone_field("##stack_rpt_" + cell, reg.RepeaterToneHz);
            ImGui::TableNextColumn();
            stack_row_actions(enabled, band_code, reg.StackIndex, app);
        }
        end_striped_grid();
    }
    end_group_frame();
}

} // namespace pentrel::ui
