/*
 * Draws the Set Mode toolbar and the sections of the chosen group, and carries out the actions
 * behind their buttons. The selector stores the group in app.set_mode_group, which
 * show_setmode_sections uses to filter the table from setmode_sections. The pages edit the records
 * in ConfigApp directly; the read and write actions pass the advanced settings and key records
 * with app.link to the exchange functions. The recorder actions add a journal entry instead, and
 * the reset changes the local records alone.
 */
#include "ui/tab_setmode/setmode_tab.hpp"

#include "civ/settings/keyer_and_keys.hpp"
#include "civ/settings/set_mode.hpp"
#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/tab_panel.hpp"

namespace pentrel::ui {
namespace {

using G = SetModeGroup;
// This is the order of the toolbar, independent of the order of the sections, since both are
// matched by group value.
constexpr SetModeGroupButton kGroupButtons[] = {
    {G::Audio, "🎵 Égaliseurs & Audio"},        {G::Connectors, "🔌 Connecteurs USB / ACC"},
    {G::RepeaterSplit, "📻 Répéteurs & Split"}, {G::TxVox, "📡 Émission TX & VOX"},
    {G::RxDsp, "📻 Réception & DSP NR/NB"},     {G::Display, "🖥️ Écran & Système"},
    {G::KeysMic, "🔘 Touches & Micro"},         {G::SdRecorder, "💾 Enregistreur SD"},
};

constexpr GridStyle kSectionGrid{20, 6, 0};

// Named because each text is used twice, to measure the button and to draw it; the two must match
// for the wrapping to be right.
constexpr const char *kReadAll = "📥 Tout Lire Set Mode (1A 05)";
constexpr const char *kWriteAll = "📤 Tout Écrire Set Mode";
constexpr const char *kReset = "🔄 Réinitialiser usine";

// With first true, the first button stays at the cursor instead of being placed beside a previous
// item.
void group_selector(uint8_t &group, bool first) {
    for (const SetModeGroupButton &b : kGroupButtons) {
        const std::string shown = plat::gui::text(b.text);
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        if (!first) wrap_beside(size.x);
        first = false;
        const auto value = static_cast<uint8_t>(b.group);
        ImGui::PushID(value);
        // The measured size is passed on because a Selectable of zero width would stretch across
        // the row.
        if (ImGui::Selectable(shown.c_str(), group == value, 0, size)) group = value;
        ImGui::PopID();
        note_item(b.text);
    }
}

void separator() {
    wrap_beside(1.0f);
    vertical_separator();
}

} // namespace

std::span<const SetModeGroupButton> setmode_group_buttons() {
    return kGroupButtons;
}

void set_mode_read_all(ConfigApp &app) {
    read_setmode_tab(app.link, app.advanced_settings, app.key_assignments);
}

void set_mode_write_all(ConfigApp &app) {
    write_setmode_tab(app.link, app.advanced_settings, app.key_assignments);
}

// Replaces the three records with their default values and sends nothing, so the radio keeps its
// settings until a write.
void set_mode_factory_reset(ConfigApp &app) {
    app.advanced_settings = AdvancedSettings{};
    app.key_assignments = KeyAssignments{};
    app.sd_recorder = SdRecorderSettings{};
    app.log(LogKind::Info, "Tous les paramètres Set Mode ont été réinitialisés aux valeurs usine.");
}

void read_key_assignments(ConfigApp &app) {
    read_keys(app.link, app.key_assignments);
}

void write_key_assignments(ConfigApp &app) {
    write_keys(app.link, app.key_assignments);
}

// Leaves app.link and app.sd_recorder alone; true marks the entry as a read, false in the function
// below as a write.
void read_sd_recorder(ConfigApp &app) {
    app.journal.push_back(sd_recorder_not_exchanged(true));
}

void write_sd_recorder(ConfigApp &app) {
    app.journal.push_back(sd_recorder_not_exchanged(false));
}

// The toolbar, in the central panel's wrapping row. A transfer runs to its
// end before the toolbar goes on drawing.
void show_setmode_tab(ConfigApp &app) {
    group_selector(app.set_mode_group, true);
    separator();
    // Taken once, so both transfer buttons follow the same state during this frame.
    const bool enabled = civ_buttons_enabled(app);
    wrap_beside(button_width(kReadAll));
    if (button(kReadAll,
               ButtonLook().hint("Lit l'ensemble des réglages avancés depuis la mémoire du poste").enabled_if(enabled)))
        set_mode_read_all(app);
    wrap_beside(button_width(kWriteAll));
    if (button(kWriteAll, ButtonLook()
                              .hint("Transmet les réglages affichés vers la mémoire non-volatile de l'IC-7300")
                              .enabled_if(enabled)
                              .coloured(colour::warning)))
        set_mode_write_all(app);
    separator();
    // Not tied to the port state, as the reset is local.
    wrap_beside(button_width(kReset));
    if (button(kReset, ButtonLook().hint("Remet tous les paramètres avancés aux valeurs constructeur")))
        set_mode_factory_reset(app);
}

void show_setmode_sections(ConfigApp &app) {
    const bool can_exchange = civ_buttons_enabled(app);
    const auto sections = setmode_sections();
    bool first = true;
    for (size_t i = 0; i < sections.size(); ++i) {
        const SetModeSection &sec = sections[i];
        if (static_cast<uint8_t>(sec.group) != app.set_mode_group) continue;
        if (!first) space(8.0f);
        first = false;
        // The index in the full table keeps the "##grid" ids apart: the three repeater and split
        // sections get 9, 10 and 11.
        ImGui::PushID(static_cast<int>(i));
        begin_group_frame();
        label(sec.title, {Face::Strong, kDefaultTextSize, colour::heading});
        space(4.0f);
        if (!sec.grid) {
            sec.draw(app);
        } else if (begin_striped_grid("##grid", sec.columns, kSectionGrid, ImGuiTableFlags_NoHostExtendX)) {
            // The page draws into the table just opened, and the table is closed only if opening
            // it succeeded.
            sec.draw(app);
            end_striped_grid();
        }
        end_group_frame();
        ImGui::PopID();
    }
    // These two groups have transfer buttons of their own, placed below their sections.
    if (app.set_mode_group == static_cast<uint8_t>(G::KeysMic)) {
        space(8.0f);
        show_key_buttons(can_exchange, app);
    } else if (app.set_mode_group == static_cast<uint8_t>(G::SdRecorder)) {
        space(8.0f);
        show_sd_recorder_buttons(can_exchange, app);
    }
}

// The caller decides whether an exchange is possible; the flag enables both buttons alike.
void show_key_buttons(bool can_exchange, ConfigApp &app) {
    if (button("📥 Lire Touches (1A 05 0198..019E)", ButtonLook().enabled_if(can_exchange))) read_key_assignments(app);
    ImGui::SameLine();
    if (button("📤 Écrire Touches", ButtonLook().enabled_if(can_exchange).coloured(colour::warning)))
        write_key_assignments(app);
}

void show_sd_recorder_buttons(bool can_exchange, ConfigApp &app) {
    if (button("📥 Lire Enregistreur SD (1A 05 0080..0086)", ButtonLook().enabled_if(can_exchange)))
        read_sd_recorder(app);
    ImGui::SameLine();
    if (button("📤 Écrire Enregistreur SD", ButtonLook().enabled_if(can_exchange).coloured(colour::warning)))
        write_sd_recorder(app);
}

} // namespace pentrel::ui
