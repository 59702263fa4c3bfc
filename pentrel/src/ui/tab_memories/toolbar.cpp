// The memories toolbar (search, read and write all, reset, the worker's
// progress) and the row of frequency templates.
#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/workers.hpp"
#include "ui/mod/tab_bodies.hpp"
#include "ui/mod/widgets.hpp"
#include "ui/tab_memories/templates.hpp"

#include <imgui_stdlib.h>

namespace pentrel::ui {
namespace {

// The SameLine on both sides keeps the bar and whatever follows it on the toolbar's line.
void separator() {
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
}

} // namespace

// Draws the toolbar from left to right. The search text goes straight into app.memory_filter,
// which the table reads when it picks its rows, so no further step applies the filter.
void show_memories_toolbar(ConfigApp &app) {
    ImGui::AlignTextToFramePadding();
    label("🔍 Filtrer :", {Face::Strong, kDefaultTextSize, colour::text});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220.0f);
    ImGui::InputTextWithHint("##memory_filter", plat::gui::label("Recherche nom, fréquence, mode..."),
                             &app.memory_filter);
    note_item("memory_filter");
    if (!app.memory_filter.empty()) {
        ImGui::SameLine();
        if (button("✖", ButtonLook().hint("Effacer le filtre"))) app.memory_filter.clear();
    }
    separator();

    // Asked once, so the read and write buttons share the same state within a frame. The reset
    // further on does not use it, as it works without the radio.
    const bool enabled = civ_buttons_enabled(app);
    if (button("📥 Tout Lire Mémoires (1A 00)",
               ButtonLook().hint("Lance la lecture complète des 101 canaux depuis l'IC-7300").enabled_if(enabled)))
        start_read_all_memories(app);
    ImGui::SameLine();
    if (button("📤 Tout Écrire Mémoires", ButtonLook()
                                             .hint("Transmet les 101 canaux configurés vers la mémoire de l'IC-7300")
                                             .enabled_if(enabled)
                                             .coloured(colour::warning)))
        start_write_all_memories(app);
    separator();

    if (button("🧹 Réinitialiser", ButtonLook().hint("Remet tous les canaux aux valeurs usine par défaut"))) {
        // Replaces the whole list, unsaved edits included. The radio keeps its own channels until
        // the list is written to it.
        app.memories = default_memories();
        app.log(LogKind::Info, "Mémoires réinitialisées aux valeurs constructeur.");
    }
    if (app.busy)
        progress_with_caption("memories_progress", app.progress, 160.0f, app.status_text,
                              {Face::Strong, 12.0f, colour::heading}, "memories");
}

void show_memory_templates(ConfigApp &app) {
    ImGui::AlignTextToFramePadding();
    label("📚 Modèles de Fréquences :", {Face::Strong, kDefaultTextSize, colour::watch});
    for (const MemoryTemplate &t : memory_templates()) {
        // Called before the button with the width it is about to take, since the place on the line
        // has to be settled before the item is submitted.
        wrap_beside(button_width(t.button));
        if (button(t.button, ButtonLook().hint(t.tooltip))) {
            // Applied at once to the list in memory. The journal line comes from the template
            // itself, so a new template needs no change here.
            apply_memory_template(app.memories, t);
            app.log(LogKind::Info, t.journal);
        }
    }
}

} // namespace pentrel::ui
