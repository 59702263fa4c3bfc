/*
 * Shows the fixed lower and upper limits of the bandscope, three edges to a band, and exchanges
 * them with the radio. The state is app.scope_bands: the grid's fields edit it in place, reads
 * store into it and writes send from it. The grid picks a band by its position in the list, while
 * the row buttons address the radio by the band's BandNumber and an edge number from 1. Span and
 * coherence are worked out from the edge at each draw and never stored.
 */
#include "ui/tab_scope/scope_tab.hpp"

#include "civ/settings/band_registers.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/frequency_field.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>

#include <cstdio>

namespace pentrel::ui {
namespace {

constexpr GridStyle kScopeGrid{12, 6, 70};
// The number of headers sets the number of columns. Each row in show_scope_grid fills its cells in
// this order, so a new header needs a new cell there too.
constexpr const char *kHeaders[] = {
    "Preset", "Fréquence Début (Lower)", "Fréquence Fin (Upper)", "Largeur (Span)", "Cohérence", "Actions"};

std::string band_and_edge(uint8_t band, uint8_t edge) {
    return "Scope Bande " + std::to_string(band) + " Edge " + std::to_string(edge);
}

// Turns the row, counted from 0, into the edge number counted from 1: row 2 is Edge 3. The button
// ids are the same in every row and rely on the caller's PushID(row) to stay distinct.
void scope_row_actions(bool enabled, uint8_t band, size_t row, ConfigApp &app) {
    const uint8_t edge = static_cast<uint8_t>(row + 1);
    const std::string which = std::to_string(band) + " Edge " + std::to_string(edge);
    // Narrows only the horizontal gap between the two buttons; the matching pop must run before
    // the function ends, or the spacing would leak into later widgets.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, ImGui::GetStyle().ItemSpacing.y));
    const std::string read_hint = "Lire Bande #" + which, write_hint = "Écrire Bande #" + which;
    if (button("📥", ButtonLook().hint(read_hint).enabled_if(enabled), "scope_read"))
        read_one_scope_edge(app, band, edge);
    ImGui::SameLine();
    if (button("📤", ButtonLook().hint(write_hint).enabled_if(enabled), "scope_write"))
        write_one_scope_edge(app, band, edge);
    ImGui::PopStyleVar();
}

} // namespace

void read_all_scope_edges(ConfigApp &app) {
    if (!app.port) return;
    journal_block_read(app, "[CI-V 27 1E]", "Lecture des limites du Bandscope terminée.",
                       "Lecture des limites du Bandscope terminée",
                       [&] { return read_scope_edges(app.port.get(), app.civ_address, app.scope_bands); });
}

void write_all_scope_edges(ConfigApp &app) {
    if (!app.port) return;
    journal_block_write(app, "[CI-V 27 1E]", "Écriture des limites du Bandscope terminée.",
                        "Écriture des limites du Bandscope terminée", [&](const Refusals &refused) {
                            return write_scope_edges(app.port.get(), app.civ_address, app.scope_bands, refused);
                        });
}

// Replaces the whole list in memory, unsaved edits included; the radio keeps its limits until a
// write.
void reset_scope_edges(ConfigApp &app) {
    app.scope_bands = default_scope_bands();
    app.log(LogKind::Info, "Limites Bandscope réinitialisées aux valeurs usine.");
    app.log(LogKind::Info, "Limites fixes du Bandscope réinitialisées aux valeurs par défaut constructeur.");
}

void read_one_scope_edge(ConfigApp &app, uint8_t band, uint8_t edge) {
    // Takes a band number, not a list position. st stays in scope in the else branch, which needs
    // its error text.
    if (auto st = read_scope_edge(app.port.get(), app.civ_address, app.scope_bands, band, edge); st)
        app.log(LogKind::Info, "[CI-V 27 1E] " + band_and_edge(band, edge) + " lu.");
    else
        app.log(LogKind::Err, "[CI-V 27 1E] Erreur lecture " + band_and_edge(band, edge) + " : " + st.error().text);
}

void write_one_scope_edge(ConfigApp &app, uint8_t band, uint8_t edge) {
    // No frequencies are passed: the values sent come from the list, so the row's latest edits go
    // out.
    if (auto st = write_scope_edge(app.port.get(), app.civ_address, app.scope_bands, band, edge); st)
        app.log(LogKind::Info, "[CI-V 27 1E] " + band_and_edge(band, edge) + " écrit.");
    else
        app.log(LogKind::Err, "[CI-V 27 1E] Erreur écriture " + band_and_edge(band, edge) + " : " + st.error().text);
}

CellText scope_span(const ScopeEdge &e) {
    // The order is tested before subtracting, so an inverted edge shows a dash instead of a
    // wrapped or negative width.
    if (e.UpperHz < e.LowerHz) return {"-", colour::secondary};
    const double khz = static_cast<double>(e.UpperHz - e.LowerHz) / 1000.0;
    char b[48];
    // 7000000 to 7200000 Hz gives "200.0 kHz"; 14000000 to 15000000 Hz reaches the limit and gives
    // "1.000 MHz".
    if (khz >= 1000.0)
        std::snprintf(b, sizeof b, "%.3f MHz", khz / 1000.0);
    else
        std::snprintf(b, sizeof b, "%.1f kHz", khz);
    return {b, colour::watch};
}

CellText scope_coherence(const ScopeEdge &e) {
    // The comparison is strict: two equal limits count as inverted, although scope_span shows them
    // as "0.0 kHz".
    if (e.LowerHz < e.UpperHz) return {"✓ Valide", colour::success};
    return {"❌ Inversé", colour::error};
}

void show_scope_toolbar(ConfigApp &app) {
    toolbar_exchange_pair(app,
                          {"📥 Lire les 39 Scope Edges (27 1E)",
                           "Interroge l'IC-7300 pour récupérer les limites de scope des 13 bandes",
                           read_all_scope_edges},
                          {"📤 Écrire les 39 Scope Edges",
                           "Transmet les 39 limites configurées au Bandscope de l'IC-7300", write_all_scope_edges});
    const char *reset = "🔄 Rétablir les limites Scope usine";
    toolbar_next(button_width(reset), true);
    if (button(reset, ButtonLook().hint("Réinitialise les 13 bandes avec les fréquences par défaut du manuel Icom")))
        reset_scope_edges(app);
}

void show_scope_grid(ConfigApp &app, size_t band_index) {
    if (band_index >= app.scope_bands.size()) return;
    begin_group_frame();
    const std::string grid_id = "scope_band_grid_" + std::to_string(band_index);
    if (begin_striped_grid(grid_id.c_str(), static_cast<int>(std::size(kHeaders)), kScopeGrid)) {
        grid_headers(kHeaders, kScopeGrid);
        const bool enabled = civ_buttons_enabled(app);
        // The bounds check leaves by break and comes before PushID, so the grid and the frame are
        // still closed and no id is left pushed.
        for (size_t row = 0; row < 3; ++row) {
            // Looked up per row: a row read stores into the list in place.
            if (band_index >= app.scope_bands.size()) break;
            ScopeBand &band = app.scope_bands[band_index];
            ScopeEdge &e = band.Edges[row];
            const std::string cell = std::to_string(band_index) + "_" + std::to_string(row);
            ImGui::PushID(static_cast<int>(row));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            row_badge("Edge " + std::to_string(row + 1), colour::plate, colour::heading);
            // Checked once before either field is drawn, so both fields judge the same state of
            // the edge.
            const auto strays = stray_frequencies(e);
            ImGui::TableNextColumn();
            frequency_field("scope_lower_" + cell, e.LowerHz, 120.0f, held_refusal(strays, FrequencyRole::Lower));
            ImGui::TableNextColumn();
            frequency_field("scope_upper_" + cell, e.UpperHz, 120.0f, held_refusal(strays, FrequencyRole::Upper));
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            // Computed after the two fields, so a limit they changed in this frame already counts
            // here and in the coherence cell.
            const CellText span = scope_span(e);
            label(span.text, {Face::Plain, 12.0f, span.colour});
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            const CellText c = scope_coherence(e);
            label(c.text, {Face::Plain, 11.0f, c.colour});
            ImGui::TableNextColumn();
            // Kept last in the row: a click can change app.scope_bands, and the references band
            // and e are not used after it.
            scope_row_actions(enabled, band.BandNumber, row, app);
            ImGui::PopID();
        }
        end_striped_grid();
    }
    // Outside the if, because the frame was opened whether or not the grid was.
    end_group_frame();
}

} // namespace pentrel::ui
