/*
 * Draws the CW, RTTY and voice message tables with their toolbar, and runs the exchanges with the
 * radio that their buttons ask for. The tables edit the records in ConfigApp directly; a row
 * button passes the record's slot number to a function that looks the record up or sends the
 * number on, then writes the outcome to the journal. The toolbar works on whole blocks instead and
 * picks its buttons from app.message_subtab, which the tab row above it sets. Exchanges start from
 * the click, inside the drawing of the frame.
 */
#include "ui/tab_messages/messages_tab.hpp"

#include "civ/settings/keyer_and_keys.hpp"
#include "config_records/text.hpp"
#include "platform/gui/text.hpp"
#include "serial_port/client/codec.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace pentrel::ui {
namespace {

constexpr size_t kLabelChars = 10;
// Horizontal gap between a row's buttons, tighter than the style's own.
constexpr float kRowSpacing = 3.0f;

// Looks for the slot number stored in the record, not for a position in the list, and gives null
// when there is none. The pointer leads into the vector, so it holds only until the list is
// resized or replaced.
template <class Message> Message *find_slot(std::vector<Message> &list, uint8_t slot) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Message &m) { return m.Slot == slot; });
    return it == list.end() ? nullptr : &*it;
}

// The quotes make an empty message visible in the journal, as "".
std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

struct SubTab {
    const char *face;
    MessageSubTab tab;
};
// Left to right order of the tabs. The stored selection is the enum value, not the position, so
// entries can be reordered without changing what a saved number means.
constexpr SubTab kSubTabs[] = {
    {"⚡ Manipulateur CW (M1-M8)", MessageSubTab::Cw},
    {"📠 Mémoires RTTY (RT1-RT8)", MessageSubTab::Rtty},
    {"🔍 Décodeur RTTY (1A 05 011x)", MessageSubTab::RttyDecoder},
    {"🎙️ Voice Keyer Phonie (T1-T8)", MessageSubTab::VoiceKeyer},
};

void sub_tab_row(uint8_t &selected) {
    for (size_t i = 0; i < std::size(kSubTabs); ++i) {
        if (i > 0) ImGui::SameLine();
        const uint8_t value = static_cast<uint8_t>(kSubTabs[i].tab);
        const std::string shown = plat::gui::text(kSubTabs[i].face);
        ImGui::PushID(static_cast<int>(i));
        // The size is that of the text because a Selectable otherwise stretches over the remaining
        // width, leaving no room for the next tab on the line.
        if (ImGui::Selectable(shown.c_str(), selected == value, 0, ImGui::CalcTextSize(shown.c_str())))
            selected = value;
        ImGui::PopID();
        note_item(kSubTabs[i].face);
    }
}

void row_buttons_begin() {
    // Changes the horizontal gap and keeps the vertical one. The caller must end its buttons with
    // one PopStyleVar, or the spacing leaks into the following rows.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kRowSpacing, ImGui::GetStyle().ItemSpacing.y));
}

// The message text cell: as wide as its column, at most 70 characters kept.
void message_text_field(const char *id, std::string &text, const char *hint) {
    // -FLT_MIN is ImGui's way of asking for the width up to the right edge; 0 would give the
    // default item width.
    limited_text_field(id, text, kKeyerTextChars, -FLT_MIN, hint);
}

// Characters, as the radio takes them: an accented letter goes out as one.
void length_counter(const std::string &text) {
    const size_t n = char_count(text);
    ImGui::AlignTextToFramePadding();
    label(std::to_string(n) + "/" + std::to_string(kKeyerTextChars), {Face::Plain, 11.0f, message_length_colour(n)});
}

// Buttons of one CW row. The ids are the same in each row, and the PushID around the row in
// show_cw_memories sets them apart. The functions get the slot, so they find the record by its own
// number.
void cw_row_actions(bool enabled, ConfigApp &app, uint8_t slot) {
    row_buttons_begin();
    if (button("▶ Émettre",
               ButtonLook().hint("Déclenche la lecture de cette mémoire CW sur l'émetteur").enabled_if(enabled),
               "cw_send"))
        transmit_cw_message(app, slot);
    ImGui::SameLine();
    if (button("📥", ButtonLook().hint("Lire ce message depuis le poste").enabled_if(enabled), "cw_read"))
        read_one_cw_message(app, slot);
    ImGui::SameLine();
    if (button("📤", ButtonLook().hint("Écrire ce message vers le poste").enabled_if(enabled), "cw_write"))
        write_one_cw_message(app, slot);
    ImGui::PopStyleVar();
}

// Same layout as the CW row, with RTTY functions and ids.
void rtty_row_actions(bool enabled, ConfigApp &app, uint8_t slot) {
    row_buttons_begin();
    if (button("▶ Transmettre",
               ButtonLook().hint("Transmet immédiatement ce tampon RTTY sur l'air").enabled_if(enabled), "rtty_send"))
        transmit_rtty_message(app, slot);
    ImGui::SameLine();
    if (button("📥", ButtonLook().hint("Lire cette mémoire RTTY depuis l'IC-7300").enabled_if(enabled), "rtty_read"))
        read_one_rtty_message(app, slot);
    ImGui::SameLine();
    if (button("📤", ButtonLook().hint("Écrire cette mémoire RTTY vers l'IC-7300").enabled_if(enabled), "rtty_write"))
        write_one_rtty_message(app, slot);
    ImGui::PopStyleVar();
}

// A single button, since voice rows have no text to read or write; hence no spacing to push. The
// hint shows the slot as the last byte of the command.
void voice_row_actions(bool enabled, ConfigApp &app, uint8_t slot) {
    const std::string n = std::to_string(slot);
    const std::string hint = "Envoie la commande CI-V 28 00 " + hex_byte(slot) + " pour diffuser la piste";
    if (button("🎙️ Émettre T" + n, ButtonLook().hint(hint).enabled_if(enabled).filled(colour::action_fill),
               "voice_send"))
        transmit_voice_message(app, slot);
}

// Sets the columns up: fixed ones fit their content, the text column takes
// what the row leaves.
void setup_columns(std::initializer_list<bool> stretch) {
    for (bool s : stretch)
        ImGui::TableSetupColumn(nullptr, s ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed);
}

} // namespace

// With the limit of 70: up to 67 characters the plain colour, 68 to 70 the warning, 71 and above
// the error colour, which a text that did not come through the limited field can reach.
Rgb message_length_colour(size_t chars) {
    return chars < 68 ? colour::secondary : chars <= kKeyerTextChars ? colour::warning : colour::error;
}

unsigned rtty_space_frequency(const RttyDecoderSettings &s) {
    // Reversed keying puts space below mark: mark 2125 with shift 170 gives 1955. A shift larger
    // than the mark gives 0, where the unsigned subtraction would wrap to a huge number.
    if (s.KeyingPolarityRev) return s.ShiftHz > s.MarkHz ? 0u : static_cast<unsigned>(s.MarkHz - s.ShiftHz);
    // Normal keying puts space above mark: 2125 and 170 give 2295. The sum is made in unsigned and
    // capped at 65535, so it stays in the 16-bit range.
    return std::min(static_cast<unsigned>(s.MarkHz) + s.ShiftHz, 65535u);
}

// Without a port it returns with nothing logged. The lambda does the exchange and fills
// app.cw_messages in place, while journal_block_read takes the texts that report it. The other
// block functions follow the same pattern, and their common signature lets the toolbar take them
// as plain function pointers.
void read_all_cw_messages(ConfigApp &app) {
    if (!app.port) return;
    journal_block_read(app, "[CI-V 1A 05]", "Lecture des 8 mémoires CW terminée.", "Lecture des mémoires CW terminée",
                       [&] { return read_cw_memories(app.port.get(), app.civ_address, app.cw_messages); });
}

// The block exchanges say done only once the radio gave or took every item.
void write_all_cw_messages(ConfigApp &app) {
    if (!app.port) return;
    // The lambda accepts the Refusals it is handed because the signature asks for it, and does not
    // use them.
    journal_block_write(
        app, "[CI-V 1A 05]", "Écriture des 8 mémoires CW terminée.", "Écriture des mémoires CW terminée",
        [&](const Refusals &) { return write_cw_memories(app.port.get(), app.civ_address, app.cw_messages); });
}

void read_all_rtty_messages(ConfigApp &app) {
    if (!app.port) return;
    journal_block_read(app, "[CI-V 1A 05]", "Lecture des 8 mémoires RTTY terminée.",
                       "Lecture des mémoires RTTY terminée",
                       [&] { return read_rtty_memories(app.port.get(), app.civ_address, app.rtty_messages); });
}

void write_all_rtty_messages(ConfigApp &app) {
    if (!app.port) return;
    journal_block_write(
        app, "[CI-V 1A 05]", "Écriture des 8 mémoires RTTY terminée.", "Écriture des mémoires RTTY terminée",
        [&](const Refusals &) { return write_rtty_memories(app.port.get(), app.civ_address, app.rtty_messages); });
}

void read_rtty_decoder_settings(ConfigApp &app) {
    if (!app.port) return;
    journal_block_read(app, "[CI-V 1A 05]", "Décodeur RTTY synchronisé depuis le poste.",
                       "Lecture des paramètres Décodeur RTTY terminée",
                       [&] { return read_rtty_decoder(app.port.get(), app.civ_address, app.rtty_decoder); });
}

// Sends the decoder settings as they stand in app.rtty_decoder, as one block like the message
// memories.
void write_rtty_decoder_settings(ConfigApp &app) {
    if (!app.port) return;
    journal_block_write(app, "[CI-V 1A 05]", "Paramètres Décodeur RTTY écrits vers l'IC-7300.",
                        "Écriture des paramètres Décodeur RTTY terminée", [&](const Refusals &) {
                            return write_rtty_decoder(app.port.get(), app.civ_address, app.rtty_decoder);
                        });
}

// Reads into the record in the list, so the table shows the new text without a further step. An
// unknown slot returns before any exchange and leaves no journal line.
void read_one_cw_message(ConfigApp &app, uint8_t slot) {
    CwMessage *m = find_slot(app.cw_messages, slot);
    if (!m) return;
    const std::string n = std::to_string(slot);
    // The result tests true on success; error() may be read only in the other branch.
    if (auto st = read_cw_memory(app.port.get(), app.civ_address, *m); st)
        app.log(LogKind::Info, "[CI-V CW] M" + n + " lu : " + quoted(m->Text));
    else
        app.log(LogKind::Err, "[CI-V CW] Erreur lecture M" + n + " : " + st.error().text);
}

// Sends the record as it stands in the table, edits included. The accepted line is logged only
// when the exchange succeeded.
void write_one_cw_message(ConfigApp &app, uint8_t slot) {
    const CwMessage *m = find_slot(app.cw_messages, slot);
    if (!m) return;
    const std::string n = std::to_string(slot);
    if (auto st = write_cw_memory(app.port.get(), app.civ_address, *m); st)
        app.log(LogKind::Info, "[CI-V CW] M" + n + " écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    else
        app.log(LogKind::Err, "[CI-V CW] Erreur écriture M" + n + " : " + st.error().text);
}

// RTTY counterpart of read_one_cw_message: the same steps on app.rtty_messages, logged under RT
// numbers.
void read_one_rtty_message(ConfigApp &app, uint8_t slot) {
    RttyMessage *m = find_slot(app.rtty_messages, slot);
    if (!m) return;
    const std::string n = std::to_string(slot);
    if (auto st = read_rtty_memory(app.port.get(), app.civ_address, *m); st)
        app.log(LogKind::Info, "[CI-V RTTY] RT" + n + " lu : " + quoted(m->Text));
    else
        app.log(LogKind::Err, "[CI-V RTTY] Erreur lecture RT" + n + " : " + st.error().text);
}

void write_one_rtty_message(ConfigApp &app, uint8_t slot) {
    const RttyMessage *m = find_slot(app.rtty_messages, slot);
    if (!m) return;
    const std::string n = std::to_string(slot);
    if (auto st = write_rtty_memory(app.port.get(), app.civ_address, *m); st)
        app.log(LogKind::Info, "[CI-V RTTY] RT" + n + " écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    else
        app.log(LogKind::Err, "[CI-V RTTY] Erreur écriture RT" + n + " : " + st.error().text);
}

// Passes the slot number and not the record, so text edited in the table but not yet written plays
// no part in the call. Write the slot first to have the edit sent.
void transmit_cw_message(ConfigApp &app, uint8_t slot) {
    if (!app.port) return;
    const std::string n = std::to_string(slot);
    app.log_outcome(send_cw_memory(app.port.get(), app.civ_address, slot), "Émission CW M" + n + ".",
                    "Échec émission CW M" + n);
}

// As for CW, the slot number alone goes out, so unwritten edits are not part of it.
void transmit_rtty_message(ConfigApp &app, uint8_t slot) {
    if (!app.port) return;
    const std::string n = std::to_string(slot);
    app.log_outcome(send_rtty_memory(app.port.get(), app.civ_address, slot), "Émission RTTY RT" + n + ".",
                    "Échec émission RTTY RT" + n);
}

// The title typed in the table is not passed on; the slot number selects what is played.
void transmit_voice_message(ConfigApp &app, uint8_t slot) {
    if (!app.port) return;
    const std::string n = std::to_string(slot);
    app.log_outcome(play_voice_memory(app.port.get(), app.civ_address, slot), "Émission Voice T" + n + ".",
                    "Échec émission Voice T" + n);
}

// Takes no slot: the same command serves whichever message is playing.
void stop_voice_transmission(ConfigApp &app) {
    if (!app.port) return;
    app.log_outcome(stop_voice_keyer(app.port.get(), app.civ_address), "Arrêt d'urgence Voice Keyer.",
                    "Échec arrêt d'urgence Voice Keyer");
}

// The tab row comes first and may change app.message_subtab, so the switch after it already draws
// the buttons of the tab just clicked.
void show_messages_toolbar(ConfigApp &app) {
    sub_tab_row(app.message_subtab);
    // Places a read and write pair beside the tabs. The width of the read button is given first,
    // so that the place on the line is settled before the pair is drawn.
    auto pair = [&](const char *read, const char *read_hint, void (*read_all)(ConfigApp &), const char *write,
                    const char *write_hint, void (*write_all)(ConfigApp &)) {
        toolbar_next(button_width(read), true);
        toolbar_exchange_pair(app, {read, read_hint, read_all}, {write, write_hint, write_all});
    };
    // There is no default: a stored number that matches none of the tabs draws no buttons, and the
    // tabs stay available to choose another.
    switch (static_cast<MessageSubTab>(app.message_subtab)) {
    case MessageSubTab::Cw:
        pair("📥 Lire mémoires CW", "Interroge l'IC-7300 pour les 8 mémoires CW", read_all_cw_messages,
             "📤 Écrire mémoires CW", "Transmet les 8 mémoires CW vers l'IC-7300", write_all_cw_messages);
        break;
    case MessageSubTab::Rtty:
        pair("📥 Lire mémoires RTTY", "Interroge l'IC-7300 pour les 8 mémoires RTTY", read_all_rtty_messages,
             "📤 Écrire mémoires RTTY", "Transmet les 8 mémoires RTTY vers l'IC-7300", write_all_rtty_messages);
        break;
    case MessageSubTab::RttyDecoder:
        pair("📥 Lire Décodeur RTTY (1A 05 011x)", "Lit les fréquences Mark/Shift, USOS, TPF et logs SD",
             read_rtty_decoder_settings, "📤 Écrire Décodeur RTTY",
             "Transmet les paramètres du décodeur RTTY vers l'IC-7300", write_rtty_decoder_settings);
        break;
    case MessageSubTab::VoiceKeyer: {
        // Always clickable: it does nothing without a port.
        const char *stop = "⏹ ARRÊT D'URGENCE ÉMISSION VOCALE";
        // The face is bold, so its width is measured with Face::Strong, plus the frame padding on
        // both sides; a plain measure would reserve too little room.
        const float width =
            text_width(stop, {Face::Strong, kDefaultTextSize, colour::error}) + 2.0f * ImGui::GetStyle().FramePadding.x;
        toolbar_next(width, true);
        if (button(stop, ButtonLook()
                             .hint("Envoie la trame CI-V d'interruption immédiate (28 00 00)")
                             .bold()
                             .coloured(colour::error)))
            stop_voice_transmission(app);
        break;
    }
    }
}

// One row per CW record: badge, name, text, length and buttons. Name and text are edited in the
// record itself and reach the radio when written.
void show_cw_memories(ConfigApp &app) {
    constexpr const char *kHeaders[] = {"Slot", "Libellé (M1-M8)", "Texte Morse (max 70 car.)", "Longueur",
                                        "Actions CI-V"};
    // A false result means that no grid was opened, so end_striped_grid must not be called; the
    // other tables return early in the same way.
    if (!begin_striped_grid("cw_memories", 5, kCwGrid)) return;
    // Five flags for five columns; the third, the Morse text, takes the free width.
    setup_columns({false, false, true, false, false});
    grid_headers(kHeaders, kCwGrid);
    const bool enabled = civ_buttons_enabled(app);
    for (size_t i = 0; i < app.cw_messages.size(); ++i) {
        CwMessage &m = app.cw_messages[i];
        const uint8_t slot = m.Slot;
        // The position gives the row its identity for the button ids that repeat from row to row.
        // It is separate from the slot, which names the memory on the radio.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        row_badge("CW M" + std::to_string(slot), colour::plate, colour::heading);
        ImGui::TableNextColumn();
        limited_text_field("cw_name_" + std::to_string(i), m.Name, kLabelChars, 110.0f);
        ImGui::TableNextColumn();
        message_text_field(("cw_text_" + std::to_string(i)).c_str(), m.Text, "ex: CQ CQ TEST DE F0XYZ F0XYZ 599 * BK");
        ImGui::TableNextColumn();
        // Drawn after the text field, so the count includes what was typed in this same frame.
        length_counter(m.Text);
        ImGui::TableNextColumn();
        cw_row_actions(enabled, app, slot);
        ImGui::PopID();
    }
    end_striped_grid();
}

// Like the CW table but without a name column, so the text is the second of four columns and the
// second flag is the one that stretches.
void show_rtty_memories(ConfigApp &app) {
    constexpr const char *kHeaders[] = {"Slot", "Contenu Texte RTTY (max 70 car.)", "Longueur", "Actions CI-V"};
    if (!begin_striped_grid("rtty_memories", 4, kRttyGrid)) return;
    setup_columns({false, true, false, false});
    grid_headers(kHeaders, kRttyGrid);
    const bool enabled = civ_buttons_enabled(app);
    for (size_t i = 0; i < app.rtty_messages.size(); ++i) {
        RttyMessage &m = app.rtty_messages[i];
        const uint8_t slot = m.Slot;
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        row_badge("RTTY RT" + std::to_string(slot), colour::plate, colour::watch);
        ImGui::TableNextColumn();
        message_text_field(("rtty_text_" + std::to_string(i)).c_str(), m.Text, "ex: CQ TEST DE F0XYZ F0XYZ 599 001 BK");
        ImGui::TableNextColumn();
        length_counter(m.Text);
        ImGui::TableNextColumn();
        rtty_row_actions(enabled, app, slot);
        ImGui::PopID();
    }
    end_striped_grid();
}

// Takes the state of the buttons from the caller instead of asking for it, unlike the two tables
// above.
void show_voice_keyer(ConfigApp &app, bool civ_enabled) {
    constexpr const char *kHeaders[] = {"Canal", "Description de la piste", "Statut",
                                        "Commande d'Émission Directe (28 00)"};
    if (!begin_striped_grid("voice_keyer", 4, kVoiceGrid)) return;
    grid_headers(kHeaders, kVoiceGrid);
    for (size_t i = 0; i < app.voice_messages.size(); ++i) {
        VoiceMessage &m = app.voice_messages[i];
        const uint8_t slot = m.Slot;
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        row_badge("VOICE T" + std::to_string(slot), colour::plate, colour::success);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(260.0f);
        // A plain field with no length limit, as the title is a description that voice_row_actions
        // does not receive. The fixed id works because of the PushID around the row.
        ImGui::InputText("##voice_title", &m.Title);
        note_item("##voice_title_" + std::to_string(i));
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        label("Prêt sur SD", {Face::Plain, 12.0f, colour::secondary});
        ImGui::TableNextColumn();
        voice_row_actions(civ_enabled, app, slot);
        ImGui::PopID();
    }
    end_striped_grid();
}

} // namespace pentrel::ui
