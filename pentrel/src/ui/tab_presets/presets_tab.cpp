/*
 * Edits a list of data presets in memory and exchanges them with the radio. The position
 * app.selected_preset links the parts: the name editor, the templates and the reset change the
 * record at that position, while the single read and write look for the record whose Slot is that
 * position plus one. Editing, templates and reset send nothing; the radio is reached only through
 * the exchange and apply functions. Applying passes just a preset number, so edits not yet written
 * are not part of it.
 */
#include "ui/tab_presets/presets_tab.hpp"

#include "civ/dsp_filters/presets_and_filters.hpp"
#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace pentrel::ui {
namespace {

// Limits typing in the name field only. Template names are assigned directly and must fit by
// themselves: "FT8 WSJT-X" uses all ten characters.
constexpr size_t kNameChars = 10;
constexpr Rgb kResetText{180, 70, 70};
constexpr Rgb kApplyFill{46, 204, 113};

// Holds only what differs between templates. The USB source and the flat equaliser are common to
// them and set in apply_preset_template.
struct Template {
    const char *face;
    const char *hint;
    const char *name;
    uint32_t filter_hz;
    uint8_t usb_level;
    // Same values as kAgcs: 0 shows as AGC OFF, 1 as AGC FAST.
    uint8_t agc;
    const char *journal; // "Modèle ... appliqué sur le Preset #" and the number
};
// The order must follow PresetTemplate. apply_preset_template uses the enum value as an index
// here, and show_preset_templates turns a position back into the enum, so an entry inserted on one
// side only would make buttons fill in the wrong template.
constexpr Template kTemplates[] = {
    {"📻 FT8 / WSJT-X (USB-D)", "Configure le preset sélectionné avec USB Audio 50%, FIL1 3.6kHz, AGC OFF/FAST",
     "FT8 WSJT-X", 3600, 50, 0, "Modèle FT8 appliqué sur le Preset #"},
    {"🌐 VARA HF / Winlink", "Optimisé pour les transferts de données haut débit VARA HF (FIL1 2.8kHz, ALC contrôlé)",
     "VARA HF", 2800, 45, 1, "Modèle VARA HF appliqué sur le Preset #"},
    {"📠 RTTY AFSK / fldigi", "Optimisé pour le décodage et l'émission AFSK par carte son USB", "RTTY AFSK", 2400, 50, 1,
     "Modèle RTTY AFSK appliqué sur le Preset #"},
};

constexpr Choice kSources[] = {{0, "Microphone (MIC)"},
                               {1, "Prise ACC (13 broches)"},
                               {2, "Port USB Audio (Codeur USB)"},
                               {3, "MIC + ACC"},
                               {4, "MIC + USB"}};
// A source beyond the list (from a file) shows as USB, as a read from the
// radio would take it.
const ChoiceTexts kSourceChoices{kSources, "Port USB Audio (Codeur USB)"};
constexpr Choice kWidths[] = {{500, "500 Hz"},   {1200, "1200 Hz"}, {2400, "2400 Hz"},
                              {2800, "2800 Hz"}, {3000, "3000 Hz"}, {3600, "3600 Hz"}};
constexpr Choice kAgcs[] = {{0, "AGC OFF (Recommandé FT8)"}, {1, "AGC FAST"}, {2, "AGC MID"}, {3, "AGC SLOW"}};
const ChoiceTexts kAgcChoices{kAgcs, "AGC FAST"};

// Null when the position is past the end, which includes an empty list, so callers test it. The
// pointer leads into the vector and must not be kept across a change of its size.
DataPreset *selected(ConfigApp &app) {
    return app.selected_preset < app.data_presets.size() ? &app.data_presets[app.selected_preset] : nullptr;
}

std::string number(const ConfigApp &app) {
    return std::to_string(app.selected_preset + 1);
}

// The first record whose slot is the selected position.
DataPreset *selected_slot(ConfigApp &app) {
    // Compared as unsigned, not cut to a byte: position 0 looks for slot 1, and position 255 looks
    // for 256 instead of wrapping to 0.
    const unsigned wanted = static_cast<unsigned>(app.selected_preset + 1);
    auto it = std::find_if(app.data_presets.begin(), app.data_presets.end(),
                           [&](const DataPreset &p) { return p.Slot == wanted; });
    return it == app.data_presets.end() ? nullptr : &*it;
}

} // namespace

DataPreset factory_preset(unsigned n) {
    const std::vector<DataPreset> factory = default_presets();
    // Numbers count from 1. Testing n >= 1 first keeps 0 from wrapping to a huge index in n - 1; 0
    // and numbers past the list take the generic record below.
    if (n >= 1 && n <= factory.size()) return factory[n - 1];
    DataPreset p; // the record's defaults: USB, 50 %, 3000 Hz, AGC fast, flat
    p.Slot = static_cast<uint8_t>(n);
    p.Name = "Preset " + std::to_string(n);
    return p;
}

// Overwrites the selected record in memory; the radio keeps its own preset until a write.
void apply_preset_template(ConfigApp &app, PresetTemplate which) {
    DataPreset *p = selected(app);
    if (!p) return;
    const Template &t = kTemplates[static_cast<size_t>(which)];
    p->Name = t.name;
    p->FilterBwHz = t.filter_hz;
    p->UsbModLevel = t.usb_level;
    p->AgcSpeed = t.agc;
    // 2 is the USB audio entry of kSources.
    p->DataModSource = 2;
    p->ForceFlatEq = 1;
    // Ties the record to its position, so position 1 gets slot 2. selected_slot, and with it the
    // single read and write, searches by this value.
    p->Slot = static_cast<uint8_t>(app.selected_preset + 1);
    app.log(LogKind::Info, t.journal + number(app) + ".");
}

// Replaces the whole record, name and slot included, and leaves no journal line.
void reset_selected_preset(ConfigApp &app) {
    if (DataPreset *p = selected(app)) *p = factory_preset(static_cast<unsigned>(app.selected_preset + 1));
}

void read_all_presets(ConfigApp &app) {
    if (!app.port) return;
    journal_block_read(app, "[CI-V 1A 07]", "Lecture des 4 Presets Data terminée.", "Lecture des Presets Data terminée",
                       [&] { return read_presets(app.port.get(), app.civ_address, app.data_presets); });
}

void write_all_presets(ConfigApp &app) {
    if (!app.port) return;
    // journal_block_write hands its callback a Refusals argument; it stays unnamed because this
    // call does not pass it on.
    journal_block_write(
        app, "[CI-V 1A 07]", "Écriture des 4 Presets Data terminée.", "Écriture des Presets Data terminée",
        [&](const Refusals &) { return write_presets(app.port.get(), app.civ_address, app.data_presets); });
}

void apply_selected_preset(ConfigApp &app) {
    if (!app.port) return;
    // Keeps the number sent within 1..4, which also makes the cast to a byte lossless: position 2
    // sends 3, position 9 would send 4.
    const unsigned n = static_cast<unsigned>(std::clamp<size_t>(app.selected_preset + 1, 1, 4));
    app.log_outcome(apply_preset(app.port.get(), app.civ_address, static_cast<uint8_t>(n)),
                    "Preset Data #" + number(app) + " appliqué.",
                    "[CI-V 1A 07] Échec application Preset Data #" + number(app));
}

void read_selected_preset(ConfigApp &app) {
    DataPreset *p = selected_slot(app);
    if (!p) return;
    // The record is handed over by reference and its name is read afterwards, so the line quotes
    // what the record holds after the exchange.
    if (auto st = read_preset(app.port.get(), app.civ_address, *p); st)
        app.log(LogKind::Info, "[CI-V 1A 07] Preset #" + number(app) + " lu : \"" + p->Name + "\"");
    else
        app.log(LogKind::Err, "[CI-V 1A 07] Erreur lecture Preset #" + number(app) + " : " + st.error().text);
}

void write_selected_preset(ConfigApp &app) {
    // Uses the same slot search as the read, so both act on the same record even when the list is
    // not in slot order. It sends the record as it stands, edits included.
    const DataPreset *p = selected_slot(app);
    if (!p) return;
    if (auto st = write_preset(app.port.get(), app.civ_address, *p); st)
        app.log(LogKind::Info, "[CI-V 1A 07] Preset #" + number(app) + " écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    else
        app.log(LogKind::Err, "[CI-V 1A 07] Erreur écriture Preset #" + number(app) + " : " + st.error().text);
}

std::string preset_list_label(size_t index, const DataPreset &p) {
    const std::string n = std::to_string(index + 1);
    return p.Name.empty() ? "Preset " + n : n + ". " + p.Name;
}

void show_preset_templates(ConfigApp &app) {
    ImGui::AlignTextToFramePadding();
    label("⚡ Modèles rapides :", {Face::Strong, kDefaultTextSize, colour::text});
    for (const Template &t : kTemplates) {
        toolbar_next(button_width(t.face));
        if (button(t.face, ButtonLook().hint(t.hint)))
            apply_preset_template(app, static_cast<PresetTemplate>(&t - kTemplates));
    }
    const char *read = "📥 Lire Presets (1A 07)";
    toolbar_next(button_width(read), true);
    toolbar_exchange_pair(
        app, {read, "Interroge l'IC-7300 pour les 4 profils de configuration mémoire", read_all_presets},
        {"📤 Écrire Presets", "Transmet les 4 profils de pré-réglages vers l'IC-7300", write_all_presets});
}

// The selection changes inside the loop. When entry 3 is picked while entry 1 was selected, entry
// 1 has already been drawn highlighted and loses it in the next frame.
void show_preset_list(size_t &selected_index, std::vector<DataPreset> &presets) {
    for (size_t i = 0; i < presets.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string text = preset_list_label(i, presets[i]);
        // The name is the operator's: drawn as text, never parsed as an id.
        const std::string shown = plat::gui::text(text);
        // The false argument makes ImGui measure the text after "##" too, so a name such as "A##B"
        // gets its full width.
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str(), nullptr, false);
        // Every entry has the same Selectable label, so the index is what keeps their ids apart,
        // even for two presets of equal name.
        ImGui::PushID(static_cast<int>(i));
        // Taken before the Selectable moves the cursor; the name is then painted over the empty
        // entry at this point.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##preset_entry", selected_index == i, 0, size)) selected_index = i;
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.c_str(),
                                            shown.c_str() + shown.size());
        ImGui::PopID();
        note_item(text);
    }
}

void show_preset_name_editor(ConfigApp &app, bool civ_enabled) {
    DataPreset *p = selected(app);
    if (!p) return;
    ImGui::AlignTextToFramePadding();
    badge_label("PRÉRÉGLAGE #" + number(app), colour::action_fill, colour::text);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    label("Nom du profil (max 10 car.) :", {Face::Strong, kDefaultTextSize, colour::text});
    ImGui::SameLine();
    // The position in the id gives each preset its own text widget, so ImGui's editing state for
    // one name is not reused for another.
    limited_text_field("preset_name_" + std::to_string(app.selected_preset), p->Name, kNameChars, 120.0f);
    // The apply button at the right end of the row.
    const std::string face = "⚡ APPLIQUER IMMÉDIATEMENT SUR LE TRANSCEIVER";
    const float width = button_width(face);
    ImGui::SameLine();
    // Aligns the button to the right only when there is room. With the cursor at 500, 400 left, a
    // width of 300 and a margin of 10, it moves to 590; with 200 left the result is 390, behind
    // the cursor, and the button stays beside the name field.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width - group_frame_margin();
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (button(face, ButtonLook()
                         .hint("Envoie la commande CI-V pour charger et activer ce preset dans la radio")
                         .enabled_if(civ_enabled)
                         .filled(kApplyFill)))
        apply_selected_preset(app);
}

// The index serves only to make widget ids differ between presets; the values come from p.
void show_preset_fields(size_t index, DataPreset &p) {
    if (!begin_striped_grid("preset_fields", 3, kPresetGrid)) return;
    const std::string n = std::to_string(index);
    setting_row(
        "Source Modulation DATA :",
        [&] { choice_combo("mod_src_" + n, 180.0f, p.DataModSource, kSourceChoices); },
        "Sélectionner 'USB' pour FT8 via câble USB standard.");
    setting_row(
        "Niveau Entrée USB MOD :",
        [&] {
            int_slider("usb_mod_" + n, p.UsbModLevel, SliderSpec{0, 100, 1, " %"});
        },
        "Niveau d'injection de la carte son USB vers l'émetteur (Typique: 40-50%)");
    setting_row(
        "Largeur Filtre DSP (FIL 1) :",
        [&] {
            // The face is the stored number, so a width missing from kWidths, such as 2700, still
            // shows as "2700 Hz". The field is written only after a choice.
            int64_t v = p.FilterBwHz;
            if (choice_combo("dsp_bw_" + n, 120.0f, std::to_string(p.FilterBwHz) + " Hz", v, kWidths))
                p.FilterBwHz = static_cast<uint32_t>(v);
        },
        "3000 Hz ou 3600 Hz recommandé pour observer toute la bande passante FT8");
    setting_row(
        "Constante de temps CAG (AGC) :",
        [&] { choice_combo("agc_time_" + n, 180.0f, p.AgcSpeed, kAgcChoices); },
        "Évite le pompage sur signaux adjacents très puissants");
    setting_row(
        "Égaliseurs TX / RX :",
        [&] {
            // One text serves both states, so only the tick tells them apart.
            const char *text = "Forcer basses/aigus à 0 dB (Flat)";
            flag_checkbox("flat_eq_" + n, p.ForceFlatEq, text, text);
        },
        "Préserve la linéarité spectrale des signaux modulés");
    end_striped_grid();
}

void show_preset_actions(ConfigApp &app, bool civ_enabled) {
    const std::string n = number(app);
    if (button("📥 Lire Preset #" + n + " depuis l'IC-7300", ButtonLook().enabled_if(civ_enabled)))
        read_selected_preset(app);
    ImGui::SameLine();
    if (button("📤 Écrire Preset #" + n + " vers l'IC-7300",
               ButtonLook().enabled_if(civ_enabled).coloured(colour::warning)))
        write_selected_preset(app);
    ImGui::SameLine();
    // Not tied to civ_enabled, since the reset works without a radio.
    if (button("🗑 Réinitialiser ce profil", ButtonLook().coloured(kResetText))) reset_selected_preset(app);
}

} // namespace pentrel::ui
