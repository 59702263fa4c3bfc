// The left column of the diagnostics tab: what the tool knows of the radio
// and the link, with the firmware probe; the configuration's metadata; the
// radio's clock, set from the PC or read back.
#include "serial_port/link.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/text_case.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>

namespace pentrel::ui {
namespace {

constexpr GridStyle kTransceiverGrid{12, 4, 0};
constexpr GridStyle kMetadataGrid{12, 6, 0};
// Equal to the 6-point inner margin of begin_group_frame and has to follow it:
// show_diagnostics_info takes it off both sides to find the room inside a frame.
constexpr float kMargin = 6.0f;

const TextStyle kGroupTitle{Face::Strong, kDefaultTextSize, colour::heading};

// Starts a new row, writes its name and leaves the cursor in the second column, so the caller must
// draw the row's value next.
void cell_label(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    label(text);
    ImGui::TableNextColumn();
}

// The second cell starts a line of its own, so it needs the same vertical alignment as the name
// beside it.
void value(std::string_view text, const TextStyle &style) {
    ImGui::AlignTextToFramePadding();
    label(text, style);
}

// A text field on a copy of `field`; true on the frame of a change, with the copy in `edited`.
bool text_field(const char *id, float width, const std::string &field, std::string &edited) {
    // Overwrites whatever the previous field left, which lets one string serve several fields in
    // turn.
    edited = field;
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::InputText(id, &edited);
    // Records the last item drawn, so it has to follow the input directly.
    note_item(id);
    return changed;
}

void show_transceiver_info(const ConfigApp &app) {
    if (!begin_striped_grid("##transceiver", 2, kTransceiverGrid, ImGuiTableFlags_NoHostExtendX)) return;
    cell_label("Modèle détecté :");
    value("Icom IC-7300 HF/50/70 MHz", {Face::Strong});
    cell_label("Version Firmware :");
    // An empty optional means no version is known, and the row then invites the operator to probe.
    if (app.firmware_version)
        value(*app.firmware_version, {Face::Strong, kDefaultTextSize, colour::success});
    else
        value("Non interrogé (Cliquer sur Sonder)", {Face::Plain, kDefaultTextSize, colour::secondary});
    cell_label("Adresse CI-V Transceiver :");
    value(civ_address_text(app.civ_address) + " (Défaut constructeur)", {Face::Strong});
    cell_label("Adresse Contrôleur PC :");
    value("0xE0 (Broadcast / Master)", {Face::Plain, kDefaultTextSize, colour::secondary});
    cell_label("Port Série actif :");
    // The port as it was opened: the strip's selection may have changed since.
    if (app.port)
        value(app.port_opened_name + " @ " + std::to_string(app.port_opened_baud) + " bauds",
              {Face::Plain, kDefaultTextSize, colour::success});
    else
        value("Déconnecté", {Face::Plain, kDefaultTextSize, colour::error});
    end_striped_grid();
}

void show_metadata_editor(ConfigMetadata &meta) {
    if (!begin_striped_grid("##metadata", 2, kMetadataGrid, ImGuiTableFlags_NoHostExtendX)) return;
    std::string edited;
    cell_label("Indicatif Radio (Callsign) :");
    // Capitals are applied to the stored value on a change: typing "f4abc" stores "F4ABC". A
    // callsign already stored in lower case stays so until it is edited.
    if (text_field("##callsign", 120.0f, meta.Callsign, edited)) meta.Callsign = upper_case(edited);
    cell_label("Description / Profil :");
    if (text_field("##profile", 180.0f, meta.ProfileName, edited)) meta.ProfileName = edited;
    cell_label("Dernière sauvegarde :");
    value(meta.LastSaved, {Face::Plain, kDefaultTextSize, colour::secondary});
    cell_label("Notes d'ingénierie :");
    edited = meta.Notes;
    // As wide as the column and as tall as the notes' lines; the field does
    // not wrap, so a line wider than it is also shown whole, wrapped, below.
    const ImGuiStyle &st = ImGui::GetStyle();
    // Line feeds plus one, so empty notes count as one line and "a\nb\n" as three, the last being
    // empty.
    const size_t lines = static_cast<size_t>(std::count(meta.Notes.begin(), meta.Notes.end(), '\n')) + 1;
    // Between 2 and 6 rows: empty notes still get two, and nine lines get six, with the rest
    // reached by scrolling.
    const float rows = static_cast<float>(std::clamp<size_t>(lines, 2, 6));
    const float height = rows * ImGui::GetTextLineHeight() + 2 * st.FramePadding.y;
    // A width of -FLT_MIN is ImGui's way of asking for all the room up to the right edge.
    if (ImGui::InputTextMultiline("##notes", &edited, ImVec2(-FLT_MIN, height))) meta.Notes = edited;
    note_item("##notes");
    // Reads the size of the last item, so no other widget may be drawn between the notes field and
    // this line. The padding on both sides is not available to text.
    const float inner = ImGui::GetItemRectSize().x - 2 * st.FramePadding.x;
    float widest = 0.0f;
    // Measures each line without copying it. For "ab\nc" (size 4) it takes 0..2, then 3..4, and
    // `from` becomes 5, which ends the loop. A missing line feed is clamped to the size, and `<=`
    // lets an empty last line pass through as width 0.
    for (size_t from = 0; from <= meta.Notes.size();) {
        const size_t lf = std::min(meta.Notes.find('\n', from), meta.Notes.size());
        widest = std::max(widest, text_width(std::string_view(meta.Notes).substr(from, lf - from)));
        from = lf + 1;
    }
    // `lines` was counted before the field was drawn and `widest` after it, so on the frame of an
    // edit the line count is still that of the previous text.
    if (widest > inner || lines > 6) {
        // A wrap position of 0 wraps at the right edge of the column.
        ImGui::PushTextWrapPos(0.0f);
        label(meta.Notes, {Face::Plain, 11.0f, colour::secondary});
        ImGui::PopTextWrapPos();
    }
    end_striped_grid();
}

// Takes the button rule afresh: the probe above may have run in this frame.
void show_rtc_panel(ConfigApp &app) {
    const bool enabled = civ_buttons_enabled(app);
    if (button("🕒 SYNCHRONISER AVEC L'HEURE DU PC",
               ButtonLook()
                   .hint("Envoie la commande CI-V 1A 05 pour ajuster la date et l'heure courante")
                   .enabled_if(enabled)
                   .bold()
                   .filled(colour::action_fill)))
        sync_clock(app);
    ImGui::SameLine();
    if (button("📥 Lire l'heure du poste", ButtonLook().enabled_if(enabled))) read_radio_clock(app.link);
}

} // namespace

// `width` is the outer width of the column, frame margins included: 400 points leave 388 inside.
void show_diagnostics_info(ConfigApp &app, float width) {
    const float inner = width - 2 * kMargin;
    const bool enabled = civ_buttons_enabled(app);

    begin_group_frame();
    // Taken inside the frame, after its margin, as the origin for placing the probe button against
    // the right edge.
    const float left = ImGui::GetCursorPosX();
    // An item of no height that stretches the frame to the full width, so the three groups line up
    // whatever their contents need.
    ImGui::Dummy(ImVec2(inner, 0.0f));
    ImGui::AlignTextToFramePadding();
    label("📻 Émetteur-Récepteur IC-7300", kGroupTitle);
    {
        constexpr const char *probe = "🔍 Sonder Firmware";
        // Without vertical padding the button is no taller than the title's text. The horizontal
        // padding is kept, and button_width is called while this style is in force so that it
        // measures the button as drawn.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
        ImGui::SameLine();
        // Comes after SameLine, which sets the cursor itself and would undo an earlier position.
        // With 388 points inside and a 120-point button, it starts 268 points from `left`.
        ImGui::SetCursorPosX(left + inner - button_width(probe));
        if (button(probe, ButtonLook().hint("Envoie la trame de requête de version CI-V").enabled_if(enabled)))
            probe_radio_firmware(app);
        ImGui::PopStyleVar();
    }
    // Drawn after the button's handler has returned, so the table reads the firmware version as
    // the probe left it.
    show_transceiver_info(app);
    end_group_frame();

    space(8.0f);
    begin_group_frame();
    ImGui::Dummy(ImVec2(inner, 0.0f));
    label("📋 Métadonnées de Configuration", kGroupTitle);
    show_metadata_editor(app.metadata);
    end_group_frame();

    space(8.0f);
    begin_group_frame();
    ImGui::Dummy(ImVec2(inner, 0.0f));
    label("🕒 Horloge Interne RTC IC-7300", kGroupTitle);
    label("Permet de maintenir l'horodatage précis des QSO et enregistrements audio SD.",
          {Face::Plain, 11.0f, colour::secondary});
    show_rtc_panel(app);
    if (!app.last_rtc_sync.empty())
        label("Heure radio lue : " + app.last_rtc_sync, {Face::Strong, kDefaultTextSize, colour::watch});
    end_group_frame();
}

} // namespace pentrel::ui
