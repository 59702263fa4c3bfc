/*
 * Fills the two help windows, program information and CI-V protocol, with fixed text. The caller
 * has already begun the window and passes its visibility flag; the functions here draw their lines
 * from top to bottom and clear the flag when the close button is clicked. The caller tests that
 * flag before it opens the window, so the window is gone from the next frame on.
 */
#include "ui/app/screens.hpp"
#include "ui/mod/widgets.hpp"

namespace pentrel::ui {
namespace {

void plain(std::string_view text) {
    label(text);
}

bool close_button() {
    return button("Fermer");
}

} // namespace

void show_about_window(bool &shown) {
    label("Pentrel", {Face::Heading, kHeadingSize, colour::text});
    label("Version : 10.0.0 (Fichiers de sauvegarde .set)", {Face::Strong, kDefaultTextSize, colour::text});
    space(6.0f);
    // Position 0 wraps at the right edge of the window, so the lines follow its width. The push
    // needs its matching pop before the function ends.
    ImGui::PushTextWrapPos(0.0f);
    plain("Logiciel d'ingénierie et de télécommande intégrale pour l'émetteur-récepteur Icom IC-7300.");
    plain("Fonctionnalités V10 :");
    plain("• 101 Canaux Mémoires & 39 Band Stacking Registers (1A 01)");
    plain("• 30 User Band Edges (1E 03) & 39 Scope Fixed Edges (27 1E)");
    plain("• Manipulateurs CW (M1..M8), RTTY (RT1..RT8), Décodeur RTTY (1A 05 011x) et Voice Keyer (T1..T8)");
    plain("• Profils FT8 / Data (1A 07), Filtres DSP FIL1..FIL3 (1A 03), PBT & Notch");
    plain("• 80+ Réglages Set Mode, Touches physiques/Micro et Enregistreur SD");
    plain("• Moteur de sauvegarde .set multi-sections (14 sections étiquetées)");
    ImGui::PopTextWrapPos();
    space(8.0f);
    if (close_button()) shown = false;
}

void show_protocol_help(bool &shown) {
    label("Protocole Icom CI-V (Communication Interface-V)", {Face::Heading, kHeadingSize, colour::text});
    ImGui::PushTextWrapPos(0.0f);
    plain("Structure standard d'une trame CI-V :");
    label("[FE FE] [Dest ADDR] [Src ADDR] [CMD] [SUB-CMD] [DATA...] [FD]",
          {Face::Mono, kDefaultTextSize, colour::text});
    space(6.0f);
    plain("• Préambule : 0xFE 0xFE");
    plain("• Adresse Transceiver : 0x94 (IC-7300 par défaut)");
    plain("• Adresse Contrôleur : 0xE0 (PC)");
    plain("• Postambule / Fin de trame : 0xFD");
    plain("• Accusé de réception (ACK) : 0xFB");
    plain("• Non-acquittement (NAK) : 0xFA");
    ImGui::PopTextWrapPos();
    space(8.0f);
    // The flag is only ever cleared here; setting it is left to the menu.
    if (close_button()) shown = false;
}

} // namespace pentrel::ui
