/*
 * Draws the menu bar, with the firmware text and the link badge at its right end. Each frame first
 * takes the answer of an open file dialog, then draws the menus from left to right and the link
 * status in the room they leave. Items call the plain actions directly, except that the help items
 * only set flags in the record and quitting sends a close command to the root viewport.
 */
#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/screens.hpp"
#include "ui/app/workers.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_internal.h>

namespace pentrel::ui {
namespace {

// On true the caller must finish with EndMenu; on false it must not, which is why the menus return
// at once. The face is noted in both cases.
bool begin_menu(std::string_view face) {
    const bool open = ImGui::BeginMenu(plat::gui::label(face));
    note_item(face);
    return open;
}

// Returns true only in the frame of the click, and never for a greyed item.
bool menu_item(std::string_view face, bool enabled = true) {
    const bool clicked = ImGui::MenuItem(plat::gui::label(face), nullptr, false, enabled);
    note_item(face, enabled);
    return clicked && enabled;
}

void show_file_menu(ConfigApp &app, plat::gui::Frame &frame) {
    if (!begin_menu("📁 Fichier")) return;
    if (menu_item("📄 Nouvelle configuration vierge")) new_blank_configuration(app);
    ImGui::Separator();
    // Greyed while a dialog is open: the window waits for its answer.
    if (menu_item("📂 Importer fichier CSV global...", !app.file_choice)) choose_import_path(app);
    if (menu_item("💾 Exporter fichier CSV global...", !app.file_choice)) choose_export_path(app);
    ImGui::Separator();
    if (menu_item("❌ Quitter")) frame.send(plat::gui::root_viewport, plat::gui::ViewportCommand::close());
    ImGui::EndMenu();
}

void show_port_menu(ConfigApp &app) {
    if (!begin_menu("📡 CI-V Transceiver")) return;
    if (app.port) {
        if (menu_item("🔌 Déconnecter le port COM")) disconnect(app);
    } else if (menu_item("⚡ Connecter")) {
        connect(app);
    }
    ImGui::Separator();
    if (menu_item("🔍 Détection auto CP210x / IC-7300")) detect_radio_port(app);
    if (menu_item("🔄 Rafraîchir les ports disponibles")) refresh_ports(app);
    ImGui::Separator();
    if (menu_item("🕒 Synchroniser l'horloge RTC avec le PC")) sync_clock(app);
    if (menu_item("🔍 Interroger la version du Firmware")) probe_radio_firmware(app);
    ImGui::EndMenu();
}

void show_operations_menu(ConfigApp &app) {
    if (!begin_menu("⚡ Opérations Globales")) return;
    // The same test as for the dump and restore buttons of the connection strip, so both places
    // grey together.
    const bool enabled = civ_buttons_enabled(app);
    if (menu_item("📥 Dump Intégral (IC-7300 -> PC)", enabled)) start_full_dump(app);
    if (menu_item("📤 Restore Intégral (PC -> IC-7300)", enabled)) start_full_restore(app);
    ImGui::Separator();
    if (menu_item("🧹 Vider le journal de communication")) clear_journal(app);
    ImGui::EndMenu();
}

void show_help_menu(ConfigApp &app) {
    if (!begin_menu("❓ Aide & À Propos")) return;
    // Only raises the flag; update() draws the help window later in the same frame, outside this
    // menu.
    if (menu_item("ℹ️ Informations & Spécifications IC-7300")) app.show_about = true;
    if (menu_item("📖 Protocole CI-V & Adressage")) app.show_protocol_help = true;
    ImGui::EndMenu();
}

} // namespace

void show_link_status(const ConfigApp &app) {
    const char *badge = app.port ? "CI-V CONNECTÉ" : "DÉCONNECTÉ";
    const Rgb fill = app.port ? colour::success : colour::error;
    const TextStyle fw_style{Face::Strong, kDefaultTextSize, colour::heading};
    std::string fw;
    if (app.firmware_version) fw = "FW: " + *app.firmware_version;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The width is summed before anything is drawn, because the start position depends on it. The
    // firmware text and its gap count only when a version is known.
    float width = badge_size(badge).x;
    if (!fw.empty()) width += text_width(fw, fw_style) + spacing;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligned, but never moved back over the menus. With the right edge at 1000 and a width
    // of 200, a cursor at 700 moves to 800, while one at 900 stays there.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    if (!fw.empty()) {
        label(fw, fw_style);
        ImGui::SameLine();
    }
    // Centred in the height of the bar.
    const ImRect bar = ImGui::GetCurrentWindow()->MenuBarRect();
    // Half of the height left over goes above the badge: a bar of 30 and a badge of 20 put it 5
    // below the top of the bar.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, bar.Min.y + (bar.GetHeight() - badge_size(badge).y) * 0.5f));
    badge_label(badge, fill, colour::text);
}

void show_menu_bar(ConfigApp &app, plat::gui::Frame &frame) {
    // Frames keep coming while a file dialog is open, to take its answer.
    if (take_file_choice(app)) frame.request_repaint_after(std::chrono::milliseconds(100));
    // EndMenuBar belongs only to a bar that was begun. The dialog's answer is taken above this
    // return, so it does not depend on the bar being drawn.
    if (!ImGui::BeginMenuBar()) return;
    show_file_menu(app, frame);
    show_port_menu(app);
    show_operations_menu(app);
    show_help_menu(app);
    show_link_status(app);
    ImGui::EndMenuBar();
}

} // namespace pentrel::ui
