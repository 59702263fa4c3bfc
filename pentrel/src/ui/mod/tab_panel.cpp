/*
 * Draws the central panel for the selected tab, from top to bottom: warning, tab selector,
 * heading, then body. The selector changes the selection in place, so heading and body follow a
 * click within the same frame. Most bodies draw a toolbar, then open a scroll area for the
 * functions that fill it. The memory and band edge tables only record what was clicked, and the
 * body runs those actions once the table is drawn. Shared helpers for grids, setting rows and
 * toolbar buttons complete it; their begin and end calls must stay paired, as ImGui keeps stacks.
 */
#include "ui/mod/tab_panel.hpp"

#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

namespace pentrel::ui {
namespace {

// Indexed by the numeric value of ConfigTab, so the rows must stay in the order of its
// enumerators.
constexpr TabTexts kTabs[kConfigTabCount] = {
    {"📻 Mémoires (1-99, P1/P2)", "Canaux Mémoires IC-7300 (1A 00)",
     "Gestion des 99 canaux standard et des 2 limites de balayage P1/P2 (Simplex, Split VFO et Duplex)"},
    {"📚 Piles de Bandes (1A 01)", "Registres d'Empilement de Bandes - Band Stacking Registers (1A 01)",
     "Configuration des 3 mémoires de commutation rapide par bande (13 bandes x 3 piles de fréquences/modes)"},
    {"📡 Band Edges (1A 02)", "Limites de Bandes Utilisateur - User Band Edges (1A 02)",
     "Configuration des 30 plages de fréquences avec bips de bordure et autorisation d'émission TX"},
    {"✉️ CW / RTTY / Voice", "Messages, Manipulateurs & Décodeur RTTY",
     "Mémoires CW (1A 05 0101..0108), RTTY (1A 05 0121..0128), Décodeur RTTY (1A 05 011x) et Voice Keyer Phonie "
     "(28 00)"},
    {"📊 Bandscope (27 1E)", "Limites Fixes du Bandscope / Cascade (27 1E)",
     "Configuration des 39 mémoires d'affichage spectral (13 bandes x 3 présélections de balayage fixe)"},
    {"⚡ Profils FT8 / Data (1A 07)", "Profils & Presets FT8 / Modes Numériques (1A 07)",
     "Configuration rapide des sources de modulation audio USB/ACC, niveaux, filtres DSP et AGC pour WSJT-X, "
     "JS8Call, VARA HF"},
    {"🎛️ Filtres DSP (1A 03)", "Banques de Filtres DSP & Sélectivité (1A 03 / 21 00)",
     "Configuration des 3 filtres DSP par mode (SSB, CW, RTTY, AM, FM), facteurs de forme Sharp/Soft, PBT et Notch"},
    {"⚙️ Set Mode Avancé", "Réglages Avancés du Transceiver - Set Mode (1A 05)",
     "Configuration intégrale des paramètres audio signés (+/- 5 dB), interfaces USB/ACC, répéteurs FM, Split VFO, "
     "chaîne TX/RX et carte SD"},
    {"📋 Logs & RTC & Diagnostic", "Diagnostic Matériel, Horloge RTC & Journal CI-V",
     "Informations système de l'IC-7300, synchro de l'heure temps réel et analyseur de trames CI-V"},
};

const TextStyle kNotice{Face::Plain, 11.0f, colour::secondary};

// A size of 0 by 0 takes the space left in the window. False means that the contents can be
// skipped, but EndChild must be called either way, which is why the callers keep it outside their
// `if`.
bool begin_scroll_area(const char *id) {
    return ImGui::BeginChild(id, ImVec2(0, 0), false);
}

// Pads the number to two digits: 3 gives "Bande 03 : " followed by the name.
std::string band_header(uint8_t number, const std::string &name) {
    char n[8];
    std::snprintf(n, sizeof n, "%02u", static_cast<unsigned>(number));
    return std::string("Bande ") + n + " : " + name;
}

// A collapsible section, open at first for the first four bands.
bool band_section(const std::string &header, size_t index) {
    // Applies to the next item only, so it must come before the header. FirstUseEver leaves a
    // section alone once ImGui holds a state for it, so the operator's choice persists.
    ImGui::SetNextItemOpen(index < 4, ImGuiCond_FirstUseEver);
    ImGui::PushFont(face_font(Face::Strong, kDefaultTextSize));
    ImGui::PushStyleColor(ImGuiCol_Text, colour::text.vec4());
    // ImGui hides what follows "##" but hashes the whole string, so bands with equal headers stay
    // distinct. A changed header text makes a new id, and the section returns to its initial open
    // state.
    const std::string id = plat::gui::text(header) + "##band" + std::to_string(index);
    const bool open = ImGui::CollapsingHeader(id.c_str());
    // Colour and font are undone before returning, so they do not reach the grid the caller draws
    // inside the section.
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_item(header);
    return open;
}

void memories_body(ConfigApp &app) {
    show_memories_toolbar(app);
    space(4.0f);
    show_memory_templates(app);
    space(6.0f);
    // Starts empty on each frame, so a click is acted on once.
    PendingMemoryActions pending;
    show_memory_table(app, pending, civ_buttons_enabled(app));
    // Runs after the table is drawn, so records are not changed while its rows are being walked.
    run_memory_actions(app, pending);
}

void stacking_body(ConfigApp &app) {
    show_stacking_toolbar(app);
    space(6.0f);
    if (begin_scroll_area("##stacking")) {
        for (size_t i = 0; i < app.stack_bands.size(); ++i) {
            const StackBand &band = app.stack_bands[i];
            if (band_section(band_header(band.BandCode, band.Name), i))
                show_stacking_grid(app, i, app.stack_bands[i].BandCode);
            space(4.0f);
        }
    }
    ImGui::EndChild();
}

void band_edges_body(ConfigApp &app) {
    show_band_edges_toolbar(app);
    space(6.0f);
    PendingBandEdgeActions pending;
    if (begin_scroll_area("##band_edges")) show_band_edges_grid(app.port != nullptr, app.busy, app.band_edges, pending);
    ImGui::EndChild();
    // Placed after EndChild, so the exchange and any cleared slot come once the grid is complete.
    run_band_edge_actions(app, pending);
}

// Draws only the text and the gap below it; the frame around them is opened and closed by the
// caller.
void notice_frame(std::string_view notice, float gap) {
    label(notice, kNotice);
    space(gap);
}

void messages_body(ConfigApp &app) {
    show_messages_toolbar(app);
    space(8.0f);
    if (begin_scroll_area("##messages")) {
        // The stored sub-tab is a plain value, and one that matches no enumerator leaves the area
        // empty.
        switch (static_cast<MessageSubTab>(app.message_subtab)) {
        case MessageSubTab::Cw:
            begin_group_frame();
            notice_frame("Macros CW autorisées : '*' pour le numéro de série de concours, '?' pour l'accusé de "
                         "réception.",
                         4.0f);
            show_cw_memories(app);
            end_group_frame();
            break;
        case MessageSubTab::Rtty:
            begin_group_frame();
            notice_frame("Mémoires RTTY FSK/AFSK (Baudot 45.45 bauds). Longueur maximale : 70 caractères.", 4.0f);
            show_rtty_memories(app);
            end_group_frame();
            break;
        case MessageSubTab::RttyDecoder: {
            // Pairs a heading with the function that draws below it, so that the three decoder
            // groups share one loop and the same spacing.
            struct Page {
                const char *heading;
                void (*body)(RttyDecoderSettings &);
            };
            const Page pages[] = {
                {"🎛️ Paramètres de Démodulation & Tonalités RTTY", show_rtty_decoder_tones},
                {"📜 Fonctions de Décodage & Filtre DSP TPF", show_rtty_decoder_options},
                {"💾 Horodatage & Enregistrement Journal sur Carte SD", show_rtty_decoder_log},
            };
            // The bound must match the number of entries in `pages`. The gap is skipped before the
            // first group, so it falls only between frames.
            for (size_t i = 0; i < 3; ++i) {
                if (i > 0) space(8.0f);
                begin_group_frame();
                label(pages[i].heading, {Face::Strong, kDefaultTextSize, colour::heading});
                space(4.0f);
                pages[i].body(app.rtty_decoder);
                end_group_frame();
            }
            break;
        }
        case MessageSubTab::VoiceKeyer:
            begin_group_frame();
            notice_frame("Pupitre de déclenchement instantané des messages audio enregistrés sur la carte SD (T1 à "
                         "T8).",
                         6.0f);
            show_voice_keyer(app, civ_buttons_enabled(app));
            end_group_frame();
            break;
        default: break;
        }
    }
    ImGui::EndChild();
}

void bandscope_body(ConfigApp &app) {
    show_scope_toolbar(app);
    space(6.0f);
    if (begin_scroll_area("##bandscope")) {
        for (size_t i = 0; i < app.scope_bands.size(); ++i) {
            const ScopeBand &band = app.scope_bands[i];
            // The range label is part of the header and so of the section's id.
            if (band_section(band_header(band.BandNumber, band.Name) + " (" + band.RangeLabel + ")", i))
                show_scope_grid(app, i);
            space(4.0f);
        }
    }
    ImGui::EndChild();
}

void presets_body(ConfigApp &app) {
    // Taken once, so the name editor and the action buttons agree within a frame.
    const bool enabled = civ_buttons_enabled(app);
    show_preset_templates(app);
    space(6.0f);
    show_preset_list(app.selected_preset, app.data_presets);
    ImGui::Separator();
    if (begin_scroll_area("##presets")) {
        begin_group_frame();
        show_preset_name_editor(app, enabled);
        space(8.0f);
        // Tested after the list and the name editor, which receive the selection or the whole
        // application by reference. An empty preset list fails the test as well, and no fields are
        // drawn.
        if (app.selected_preset < app.data_presets.size())
            show_preset_fields(app.selected_preset, app.data_presets[app.selected_preset]);
        space(10.0f);
        ImGui::Separator();
        show_preset_actions(app, enabled);
        end_group_frame();
    }
    ImGui::EndChild();
}

void dsp_body(ConfigApp &app) {
    show_dsp_toolbar(app);
    space(6.0f);
    if (begin_scroll_area("##dsp")) show_dsp_filter_banks(app);
    ImGui::EndChild();
}

void setmode_body(ConfigApp &app) {
    show_setmode_tab(app);
    space(6.0f);
    if (begin_scroll_area("##setmode")) show_setmode_sections(app);
    ImGui::EndChild();
}

} // namespace

TabTexts tab_texts(ConfigTab tab) {
    const auto i = static_cast<size_t>(tab);
    // An out-of-range tab gets the first tab's texts; a negative value becomes a huge size_t and
    // takes the same way.
    return i < kConfigTabCount ? kTabs[i] : kTabs[0];
}

// Call end_striped_grid only when this returns true, since EndTable needs an open table.
bool begin_striped_grid(const char *id, int columns, const GridStyle &style, ImGuiTableFlags extra) {
    // Cell padding counts on both sides of a cell, so half the spacing is given: 12 points between
    // columns become 6 on each side.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(style.spacing_x * 0.5f, style.spacing_y * 0.5f));
    // Inside a group frame the grid stops at the frame's right margin.
    const bool open = ImGui::BeginTable(id, columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | extra,
                                        ImVec2(-group_frame_margin(), 0.0f));
    ImGui::PopStyleVar();
    return open;
}

void end_striped_grid() {
    ImGui::EndTable();
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    // EndTable can report less than the table's full width to the window. Raising the content
    // extent to the table's right edge lets an enclosing frame or scroll area measure the whole
    // grid.
    w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, ImGui::GetItemRectMax().x);
}

void grid_headers(std::span<const char *const> names, const GridStyle &style) {
    const TextStyle look{Face::Strong, kDefaultTextSize, colour::heading};
    ImGui::TableNextRow();
    for (const char *name : names) {
        ImGui::TableNextColumn();
        label(name, look);
        // Columns are sized to their content, so an invisible filler enforces the minimum: with a
        // minimum of 80 and a name 50 points wide, 30 are added. The zero spacing in SameLine
        // keeps the sum exact.
        const float short_by = style.min_column_width - ImGui::GetItemRectSize().x;
        if (short_by > 0) {
            ImGui::SameLine(0.0f, 0.0f);
            ImGui::Dummy(ImVec2(short_by, 0.0f));
        }
    }
}

// Needs an open table with at least three columns, for name, control and explanation.
void setting_row(std::string_view name, const std::function<void()> &control, std::string_view explanation,
                 const TextStyle &look) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Lowers the text by the frame padding so that it lines up with a framed control in the middle
    // cell; the third cell starts its own line and needs the call again.
    ImGui::AlignTextToFramePadding();
    label(name);
    ImGui::TableNextColumn();
    control();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    label(explanation, look);
}

void toolbar_exchange_pair(ConfigApp &app, const ToolbarExchange &read, const ToolbarExchange &write) {
    const bool enabled = civ_buttons_enabled(app);
    // The action runs at once, before the write button is drawn. `enabled` was taken earlier, so
    // both buttons use the same state even if the read changes it.
    if (button(read.face, ButtonLook().hint(read.hint).enabled_if(enabled))) read.action(app);
    toolbar_next(button_width(write.face));
    if (button(write.face, ButtonLook().hint(write.hint).enabled_if(enabled).coloured(colour::warning)))
        write.action(app);
}

void show_warning_banner(const ConfigApp &app) {
    // Without a warning no space is taken, so the panel moves up once a memory read succeeds and
    // run_memory_actions resets the text.
    if (!app.connection_warning) return;
    begin_group_frame();
    label("⚠️ AVERTISSEMENT :", {Face::Strong, kDefaultTextSize, colour::warning});
    ImGui::SameLine();
    label(*app.connection_warning, {Face::Plain, kDefaultTextSize, colour::text});
    end_group_frame();
    space(4.0f);
}

void show_tab_selector(ConfigTab &selected) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    // The content limit is relative to the window, while item rectangles are in screen
    // coordinates; adding the window position makes them comparable.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::PushFont(face_font(Face::Strong, kDefaultTextSize));
    for (int i = 0; i < kConfigTabCount; ++i) {
        const auto tab = static_cast<ConfigTab>(i);
        const char *face = kTabs[i].selector;
        const std::string shown = plat::gui::text(face);
        // Measured after the strong font is pushed, as another face would give another width.
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        // A tab stays on the line if it fits after the previous one: with that ending at 500, a
        // text of 120 and padding of 4, the sum 500 + 4 + 120 + 8 = 632 must not exceed `right`.
        // The 4.0f repeats the pushed item spacing.
        if (i > 0 && ImGui::GetItemRectMax().x + 4.0f + size.x + 2 * ImGui::GetStyle().FramePadding.x <= right)
            ImGui::SameLine();
        const bool is_selected = tab == selected;
        ImGui::PushStyleColor(ImGuiCol_Text, (is_selected ? colour::heading : colour::text).vec4());
        ImGui::PushID(i);
        // The explicit size keeps the item as wide as its text, where a Selectable would otherwise
        // fill the line. The highlight was chosen before the click, so it moves on the next frame.
        if (ImGui::Selectable(shown.c_str(), is_selected, 0, size)) selected = tab;
        ImGui::PopID();
        ImGui::PopStyleColor();
        note_item(face);
    }
    ImGui::PopFont();
    ImGui::PopStyleVar();
    space(8.0f);
}

void show_section_heading(const TabTexts &texts) {
    label(texts.title, {Face::Heading, kHeadingSize, colour::heading});
    // Accepts a null or empty description, leaving the title alone on its line.
    if (texts.description && *texts.description) {
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        const float y = ImGui::GetCursorPosY();
        // Bottom-align the smaller description with the heading's baseline area.
        ImGui::SetCursorPosY(y + (kHeadingSize - 12.0f) * 0.5f);
        label(std::string("— ") + texts.description, {Face::Plain, 12.0f, colour::secondary});
        ImGui::PopTextWrapPos();
    }
    space(2.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Drawing straight into the draw list takes no layout space, so the Dummy of equal size below
    // reserves the bar's room and keeps the body from covering it.
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + 2.0f), colour::plate.u32());
    ImGui::Dummy(ImVec2(width, 2.0f));
    space(4.0f);
}

void show_tab_panel(ConfigApp &app) {
    show_warning_banner(app);
    show_tab_selector(app.selected_tab);
    show_section_heading(tab_texts(app.selected_tab));
    // Reads the selection again after the selector may have changed it, so the body always matches
    // the heading just drawn.
    switch (app.selected_tab) {
    case ConfigTab::Memories: memories_body(app); break;
    case ConfigTab::BandStacking: stacking_body(app); break;
    case ConfigTab::BandEdges: band_edges_body(app); break;
    case ConfigTab::Messages: messages_body(app); break;
    case ConfigTab::Bandscope: bandscope_body(app); break;
    case ConfigTab::DataPresets: presets_body(app); break;
    case ConfigTab::DspFilters: dsp_body(app); break;
    case ConfigTab::SetMode: setmode_body(app); break;
    case ConfigTab::Diagnostics: show_diagnostics_tab(app); break;
    }
}

} // namespace pentrel::ui
