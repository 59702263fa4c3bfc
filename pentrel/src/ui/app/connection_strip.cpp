/*
 * Draws the row of link controls: port, speed, address, connect or disconnect, then full dump and
 * restore with the progress of a running worker. Choices are written straight into the record,
 * while a click on a button calls its action during the drawing. The port and speed combos are as
 * wide as their longest text, so a choice never changes or cuts the row. ImGui starts a new line
 * after each widget, so next() or separator() stands between two neighbours.
 */
#include "platform/gui/text.hpp"
#include "ui/app/actions.hpp"
#include "ui/app/screens.hpp"
#include "ui/app/workers.hpp"
#include "ui/mod/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

namespace pentrel::ui {
namespace {

const TextStyle kStrong{Face::Strong, kDefaultTextSize, colour::text};
constexpr float kProgressWidth = 170.0f;

// Lowers the text to the baseline of the framed widgets that follow on the same line; without it
// the label would sit higher than the combo or button beside it.
void strong_label(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    label(text, kStrong);
}

void next() {
    ImGui::SameLine();
}

void separator() {
    next();
    vertical_separator();
    next();
}

void port_choice_combo(ConfigApp &app) {
    // The prompt is only a face: port_name stays empty until a row is chosen.
    const std::string face = app.port_name.empty() ? "Sélectionner..." : app.port_name;
    float width = std::max(130.0f, combo_face_width(face));
    for (const std::string &name : app.ports)
        width = std::max(width, combo_face_width(name));
    // Applies to the next widget only, so it has to stand directly before BeginCombo.
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##port_com", plat::gui::label(face));
    note_combo(face, app.ports);
    // EndCombo may be called only when BeginCombo returned true, so a closed combo leaves here,
    // after its face and list were noted.
    if (!open) return;
    for (size_t i = 0; i < app.ports.size(); ++i) {
        // The index serves as the ImGui id, so two rows with the same text would still be told
        // apart.
        ImGui::PushID(static_cast<int>(i));
        const std::string name = app.ports[i];
        if (ImGui::Selectable(plat::gui::label(name), name == app.port_name)) app.port_name = name;
        note_item(name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void civ_address_field(ConfigApp &app) {
    // The text is made anew from the address in each frame. While the field is being edited ImGui
    // keeps its own buffer, so half-typed text survives; text that does not parse leaves the
    // address as it was, and the last good one shows again once the field is left.
    std::string text = civ_address_text(app.civ_address);
    ImGui::SetNextItemWidth(45.0f);
    if (ImGui::InputText("##civ_address", &text)) {
        if (auto a = parse_civ_address(text)) app.civ_address = *a;
    }
    note_item("##civ_address");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        plat::gui::show_text("Adresse CI-V par défaut pour l'IC-7300 : 0x94");
        ImGui::EndTooltip();
    }
}

} // namespace

bool speed_combo(std::string_view id, float width, uint32_t &baud) {
    // Built on the first call and kept. Entry i is the text of kLinkSpeeds[i], and the rows below
    // rely on that shared index.
    static const std::array<std::string, std::size(kLinkSpeeds)> speeds = [] {
        std::array<std::string, std::size(kLinkSpeeds)> t;
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = speed_text(kLinkSpeeds[i]);
        return t;
    }();
    const std::string face = speed_text(baud);
    // The current speed is measured apart from the list because `baud` need not be one of
    // kLinkSpeeds; in that case no row is marked as selected.
    width = std::max(width, combo_face_width(face));
    for (const std::string &s : speeds)
        width = std::max(width, combo_face_width(s));
    ImGui::SetNextItemWidth(width);
    // ImGui does not draw what follows "##" but still uses it as the id: "baudrate" becomes
    // "##baudrate".
    const std::string hidden = "##" + std::string(id);
    const bool open = ImGui::BeginCombo(hidden.c_str(), face.c_str());
    note_item(id);
    note_combo(face, speeds);
    if (!open) return false;
    bool changed = false;
    for (size_t i = 0; i < speeds.size(); ++i) {
        if (ImGui::Selectable(speeds[i].c_str(), kLinkSpeeds[i] == baud)) {
            baud = kLinkSpeeds[i];
            // Also set when the current speed is clicked again, so true means chosen, not
            // necessarily different.
            changed = true;
        }
        note_item(speeds[i]);
    }
    ImGui::EndCombo();
    return changed;
}

void show_connection_strip(ConfigApp &app) {
    strong_label("Port COM:");
    next();
    port_choice_combo(app);
    next();
    if (button("🔄", ButtonLook().hint("Rafraîchir les ports"))) refresh_ports(app);
    next();
    if (button("🔍 Auto", ButtonLook().hint("Détecter le port USB IC-7300"))) detect_radio_port(app);
    separator();

    strong_label("Baudrate:");
    next();
    // The result can be ignored: the new speed is already in the record and waits there for the
    // next connect.
    speed_combo("baudrate", 100.0f, app.baud_rate);
    separator();

    strong_label("Adresse CI-V:");
    next();
    civ_address_field(app);
    separator();

    if (app.port) {
        if (button("🔌 Déconnecter", ButtonLook().bold().coloured(colour::error))) disconnect(app);
    } else if (button("⚡ Connecter", ButtonLook().bold().coloured(colour::success))) {
        connect(app);
    }

    // The dump and restore buttons stay together, on a line of their own when
    // a long port name leaves them no room, so neither is cut at the edge.
    const bool enabled = civ_buttons_enabled(app);
    constexpr std::string_view kDump = "📥 Dump Total", kRestore = "📤 Restore Total";
    // Both looks are built before either button is drawn, since the room they need is measured
    // from them; measure and draw must use the same look.
    const ButtonLook dump = ButtonLook()
                                .hint("Lit l'intégralité des mémoires, filtres et réglages depuis l'IC-7300")
                                .enabled_if(enabled)
                                .bold();
    const ButtonLook restore = ButtonLook()
                                   .hint("Écrit l'intégralité des réglages actuels dans l'IC-7300")
                                   .enabled_if(enabled)
                                   .bold()
                                   .coloured(colour::warning);
    toolbar_next(button_width(kDump, dump) + ImGui::GetStyle().ItemSpacing.x + button_width(kRestore, restore), true);
    if (button(kDump, dump)) start_full_dump(app);
    next();
    if (button(kRestore, restore)) start_full_restore(app);

    if (app.busy)
        progress_with_caption("strip_progress", app.progress, kProgressWidth, app.status_text,
                              {Face::Strong, 12.0f, colour::heading});
}

} // namespace pentrel::ui
