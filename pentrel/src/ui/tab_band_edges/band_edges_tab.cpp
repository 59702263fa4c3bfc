/*
 * Works on app.band_edges as the one table in memory: the toolbar fills it, clears it or exchanges
 * it whole with the radio, and the grid edits its entries in place. Loading a template, clearing
 * or editing changes memory alone; the radio's slots are sent only by a write. The whole-table
 * exchanges go slot by slot through the open port, carry on past a slot that fails and journal
 * each result. The grid's row buttons do no work themselves: they leave a slot or a row in
 * `pending` for the caller.
 */
#include "ui/tab_band_edges/band_edges_tab.hpp"

#include "civ/settings/band_registers.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/frequency_field.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstdio>

namespace pentrel::ui {
namespace {

using namespace std::chrono_literals;

// One header per grid column, in the order show_band_edges_grid fills its cells. The array's size
// sets the column count, so a header added or moved here needs the same change in the row code.
constexpr const char *kHeaders[] = {
    "#",       "Actif",     "Bande / Description", "Fréquence Basse (Lower)", "Fréquence Haute (Upper)",
    "Largeur", "Cohérence", "Actions CI-V"};
constexpr Rgb kResetText{180, 70, 70};

struct Region {
    const char *face;
    const char *hint;
    const char *applied;     // first journal line
    const char *all_applied; // second journal line
};
// Indexed by region - 1, so region 1 is the first entry. The range check in
// apply_band_edge_template and the toolbar's loop both count on three entries.
constexpr Region kRegions[] = {
    {"🇫🇷 IARU Région 1 (Europe/France + 4m)",
     "Charge les 30 bandes radioamateur harmonisées IARU R1 (136 kHz -> 70.5 MHz)",
     "Gabarit IARU Région 1 (Europe/Afrique + CB/Pirates) appliqué.",
     "Gabarit IARU Région 1 appliqué aux 30 limites de bandes."},
    {"🌎 IARU Région 2 (USA/FCC)", "Charge les bandes radioamateurs USA / Région 2 (incluant 60m 5.330..5.405 MHz)",
     "Gabarit IARU Région 2 (Amériques + CB/Pirates) appliqué.",
     "Gabarit IARU Région 2 appliqué aux 30 limites de bandes."},
    {"🌏 IARU Région 3 (Asie/Pacifique)", "Charge les bandes radioamateurs Région 3",
     "Gabarit IARU Région 3 (Asie/Pacifique + CB/Pirates) appliqué.",
     "Gabarit IARU Région 3 appliqué aux 30 limites de bandes."},
};

std::string span_hz(const BandEdge &e) {
    return std::to_string(e.LowerHz) + " -> " + std::to_string(e.UpperHz);
}

// `slot` is the radio's number for the edge, while `row` is its position in the vector. Read and
// write record the slot, clear records the row, and the two must not be swapped. The widget ids
// use the row because a position is unique even if two edges held the same slot.
void band_edge_row_actions(bool enabled, uint8_t slot, PendingBandEdgeActions &pending, size_t row) {
    const std::string n = std::to_string(slot), id = std::to_string(row);
    // Tightens only the horizontal gap between the three buttons; the vertical spacing is passed
    // back unchanged.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, ImGui::GetStyle().ItemSpacing.y));
    // ButtonLook keeps a string_view of its tooltip, so the built text needs a named string that
    // outlives the button call.
    const std::string read_hint = "Lire la limite #" + n + " depuis l'IC-7300";
    if (button("📥", ButtonLook().hint(read_hint).enabled_if(enabled), "edge_read_" + id)) pending.read = slot;
    ImGui::SameLine();
    const std::string write_hint = "Écrire la limite #" + n + " vers l'IC-7300";
    if (button("📤", ButtonLook().hint(write_hint).enabled_if(enabled), "edge_write_" + id)) pending.write = slot;
    ImGui::SameLine();
    // Not tied to `enabled`: resetting a row touches only the table in memory, so it works with no
    // port open.
    if (button("🗑", ButtonLook().hint("Réinitialiser ce slot").coloured(kResetText), "edge_clear_" + id))
        pending.clear = row;
    ImGui::PopStyleVar();
}

} // namespace

// Replaces the whole table, so edits made in the grid are lost. A region outside 1..3 changes
// nothing and journals nothing.
void apply_band_edge_template(ConfigApp &app, int region) {
    if (region < 1 || region > 3) return;
    app.band_edges = default_band_edges();
    app.log(LogKind::Info, kRegions[region - 1].applied);
    app.log(LogKind::Info, kRegions[region - 1].all_applied);
}

void read_all_band_edges(ConfigApp &app) {
    CivPort *port = app.port.get();
    if (!port) {
        app.log(LogKind::Err, "Connexion série requise pour lire les Band Edges.");
        return;
    }
    app.log(LogKind::Info, "[CI-V 1E 03] --- Démarrage lecture des 30 User Band Edges ---");
    unsigned synced = 0;
    // Iterates by reference to store each result in place, so nothing called from this loop may
    // add or remove entries of app.band_edges.
    for (BandEdge &edge : app.band_edges) {
        // The slot is read into a copy and stored only on success; after a failed read the row
        // keeps its previous values.
        BandEdge read = edge;
        const std::string slot = two_digits(edge.Slot);
        if (auto st = read_band_edge(port, app.civ_address, read); st) {
            edge = read;
            ++synced;
            app.log(LogKind::Info, "[CI-V 1E 03] Slot " + slot + " : " + edge.Description + " (" + span_hz(edge) +
                                       " Hz) [Actif: " + (edge.Enabled ? "ON" : "OFF") + "]");
        } else {
            app.log(LogKind::Warn, "[CI-V 1E 03] Slot " + slot + " : " + st.error().text);
        }
        // Spaces out the requests, after a failure as well as after a success.
        port->pause(25ms);
    }
    // The total of 30 is literal text here and in the other messages, not the vector's size, so a
    // table of another length needs these texts changed too.
    app.log(LogKind::Info, "[CI-V 1E 03] Lecture terminée : " + std::to_string(synced) + "/30 limites synchronisées.");
}

void write_all_band_edges(ConfigApp &app) {
    CivPort *port = app.port.get();
    if (!port) {
        app.log(LogKind::Err, "Connexion série requise pour écrire les Band Edges.");
        return;
    }
    app.log(LogKind::Info, "[CI-V 1E 03] --- Démarrage écriture des 30 User Band Edges vers l'IC-7300 ---");
    unsigned accepted = 0, rejected = 0;
    // Sends from a copy taken at the start, so what is sent and journaled does not depend on later
    // changes to app.band_edges.
    const std::vector<BandEdge> edges = app.band_edges;
    for (const BandEdge &edge : edges) {
        const std::string head = "[CI-V 1E 03] Slot " + two_digits(edge.Slot) + " (" + edge.Description + ") -> ";
        // A refused slot is counted and journaled without stopping the loop, so the slots after it
        // are still sent.
        if (auto st = write_band_edge(port, app.civ_address, edge); st) {
            ++accepted;
            app.log(LogKind::Info, head + "🟢 ACK 0xFB (ACCEPTÉ) | " + span_hz(edge) + " Hz");
        } else {
            ++rejected;
            app.log(LogKind::Err, head + "🔴 " + st.error().text);
        }
        port->pause(30ms);
    }
    if (rejected == 0)
        app.log(LogKind::Info, "[CI-V 1E 03] Écriture achevée avec succès : 30/30 limites validées par l'IC-7300.");
    else
        app.log(LogKind::Warn, "[CI-V 1E 03] Écriture partielle : " + std::to_string(accepted) + " acceptés, " +
                                   std::to_string(rejected) + " rejetés.");
}

// Keeps the number of rows and rebuilds each from its position. No port is needed, and the radio
// keeps its own edges until a write.
void clear_all_band_edges(ConfigApp &app) {
    for (size_t i = 0; i < app.band_edges.size(); ++i)
        app.band_edges[i] = free_band_edge(i);
    app.log(LogKind::Info, "Toutes les limites de bandes ont été réinitialisées.");
}

// An enabled edge from 7000000 to 7200000 Hz gives "200.0 kHz". The order is checked before
// subtracting, so the difference cannot go below zero; equal limits give "0.0 kHz".
std::string band_edge_width_text(const BandEdge &e) {
    if (!e.Enabled || e.UpperHz < e.LowerHz) return "-";
    char b[48];
    std::snprintf(b, sizeof b, "%.1f kHz", static_cast<double>(e.UpperHz - e.LowerHz) / 1000.0);
    return b;
}

// The first matching test wins, so their order matters. An enabled edge with both limits at 0
// reads as incomplete rather than inverted, and a disabled one is never judged on its frequencies.
// Equal limits count as inverted.
CoherenceText band_edge_coherence(const BandEdge &e) {
    if (!e.Enabled) return {"Désactivé", colour::secondary};
    if (e.LowerHz == 0 || e.UpperHz == 0) return {"⚠️ Incomplet", colour::warning};
    if (e.LowerHz >= e.UpperHz) return {"❌ Inversé", colour::error};
    return {"✓ Valide", colour::success};
}

void show_band_edges_toolbar(ConfigApp &app) {
    ImGui::AlignTextToFramePadding();
    label("🌍 Gabarits rapides :", {Face::Strong, kDefaultTextSize, colour::text});
    for (int r = 1; r <= 3; ++r) {
        // The wrap has to be decided before the button is drawn, hence the width is measured first
        // from the same face.
        toolbar_next(button_width(kRegions[r - 1].face));
        if (button(kRegions[r - 1].face, ButtonLook().hint(kRegions[r - 1].hint))) apply_band_edge_template(app, r);
    }
    // These faces are named because each is used twice, to measure and to draw; a mismatch would
    // make the row wrap at the wrong place.
    const char *read = "📥 Lire 30 Band Edges (1A 02)", *clear = "🧹 Vider / Désactiver tout";
    toolbar_next(button_width(read), true);
    toolbar_exchange_pair(
        app, {read, "Interroge l'IC-7300 pour les 30 limites de bandes configurées", read_all_band_edges},
        {"📤 Écrire 30 Band Edges", "Écrit l'ensemble des 30 limites de bandes dans l'IC-7300", write_all_band_edges});
    toolbar_next(button_width(clear), true);
    if (button(clear, ButtonLook().hint("Désactive toutes les limites et les remet à 0 Hz"))) clear_all_band_edges(app);
}

void show_band_edges_grid(bool port_open, bool busy, std::vector<BandEdge> &edges, PendingBandEdgeActions &pending) {
    // When the grid is not begun, end_striped_grid is not called either.
    if (!begin_striped_grid("band_edges_grid", static_cast<int>(std::size(kHeaders)), kBandEdgesGrid)) return;
    grid_headers(kHeaders, kBandEdgesGrid);
    const bool enabled = port_open && !busy;
    for (size_t i = 0; i < edges.size(); ++i) {
        BandEdge &e = edges[i];
        const std::string row = std::to_string(i);
        // Gives each row its own id scope, which lets the description field use the same
        // "##edge_name" in every row.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        label(two_digits(e.Slot), {Face::Strong, kDefaultTextSize, colour::text});
        ImGui::TableNextColumn();
        flag_checkbox("edge_on_" + row, e.Enabled, "", "");
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(140.0f);
        ImGui::InputText("##edge_name", &e.Description);
        // The probe finds items by text alone and knows nothing of the id scope, so the row number
        // is added here.
        note_item("##edge_name_" + row);
        // Taken after the check box, so a toggle counts in this frame, but before the two
        // frequency fields: a frequency changed below alters these reasons on the next frame. The
        // width and coherence cells come later and already show the new value.
        const auto strays = stray_frequencies(e);
        ImGui::TableNextColumn();
        frequency_field("edge_lower_" + row, e.LowerHz, 120.0f, held_refusal(strays, FrequencyRole::Lower));
        ImGui::TableNextColumn();
        frequency_field("edge_upper_" + row, e.UpperHz, 120.0f, held_refusal(strays, FrequencyRole::Upper));
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        label(band_edge_width_text(e), {Face::Plain, 12.0f, colour::secondary});
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        const CoherenceText c = band_edge_coherence(e);
        label(c.text, {Face::Plain, 11.0f, c.colour});
        ImGui::TableNextColumn();
        band_edge_row_actions(enabled, e.Slot, pending, i);
        ImGui::PopID();
    }
    end_striped_grid();
}

} // namespace pentrel::ui
