// The main window drawn headless: texts, enabling, menus, windows, tabs.
#include "platform/gui/text.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/mod/tab_panel.hpp"

#include <imgui_internal.h>

namespace pentrel::ui {
namespace {

using plat::gui::ViewportCommand;

// Tests set fields of app directly or act through clicks and menus, then look up what was drawn. A
// lookup sees only what a frame has drawn, so a change needs a further frame() before its text can
// be checked.
class Screens : public ShellFixture {};

TEST_F(Screens, IdleWindowShowsMenusStripStatusAndTabs) {
    frame(2);
    // The count of 3 is the number of lines the journal holds at start-up; other tests here build
    // on the same number.
    for (const char *t :
         {"📁 Fichier", "📡 CI-V Transceiver", "⚡ Opérations Globales", "❓ Aide & À Propos", "DÉCONNECTÉ",
          "Port COM:", "Sélectionner...", "🔄", "🔍 Auto", "Baudrate:", "115200 bps", "Adresse CI-V:", "⚡ Connecter",
          "📥 Dump Total", "📤 Restore Total", "○ Liaison série déconnectée (Sélectionnez un port COM)",
          "Entrées de journal: 3", "Pentrel v10.0.0 | CI-V Spec v1.41", "Canaux Mémoires IC-7300 (1A 00)"})
        EXPECT_TRUE(drawn(t)) << t;
    // The cast relies on the ConfigTab values running from 0 to kConfigTabCount - 1 without gaps.
    for (int i = 0; i < kConfigTabCount; ++i)
        EXPECT_TRUE(drawn(tab_texts(static_cast<ConfigTab>(i)).selector)) << i;
    EXPECT_FALSE(item("📥 Dump Total")->enabled);
    EXPECT_FALSE(item("📤 Restore Total")->enabled);
    EXPECT_FALSE(drawn("CI-V CONNECTÉ"));
    EXPECT_FALSE(drawn("⚠️ AVERTISSEMENT :"));
    // find_part looks for a fragment because the latency is drawn with its figure, as in "Latence:
    // 42 ms"; an exact search for the bare word would find nothing even when it is shown.
    EXPECT_EQ(probe.find_part("Latence"), nullptr);
    // No worker: no repaint asked for, the window waits for input.
    harness.take_repaints();
    frame();
    // Requests from the earlier frames were taken out beforehand, so anything found here would
    // come from the single frame just drawn.
    EXPECT_TRUE(harness.take_repaints().empty());
}

TEST_F(Screens, OpenPortEnablesGlobalOperationsAndShowsTheLink) {
    // No connection is made: a port object and these fields are enough for the window to show a
    // live link.
    app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    app->port_opened_name = "/dev/ttyUSB0";
    app->port_opened_baud = 115200;
    app->firmware_version = "v1.40";
    app->latency_ms = 42;
    frame(2);
    EXPECT_TRUE(item("📥 Dump Total")->enabled);
    EXPECT_TRUE(item("📤 Restore Total")->enabled);
    EXPECT_TRUE(drawn("🔌 Déconnecter"));
    EXPECT_FALSE(drawn("⚡ Connecter"));
    EXPECT_TRUE(drawn("CI-V CONNECTÉ"));
    EXPECT_TRUE(drawn("FW: v1.40"));
    EXPECT_TRUE(drawn("Latence: 42 ms"));
    // The status line takes its name and speed from port_opened_name and port_opened_baud set
    // above.
    EXPECT_TRUE(drawn("● Connecté sur /dev/ttyUSB0 à 115200 bauds (DTR: ON, RTS: OFF, Pacing: 30ms)"));

    menu("⚡ Opérations Globales", "🧹 Vider le journal de communication");
    EXPECT_TRUE(app->journal.empty());
    // The emptied journal shows in the status line only once the window is drawn again.
    frame();
    EXPECT_TRUE(drawn("Entrées de journal: 0"));
}

TEST_F(Screens, GlobalOperationsGreyedWithoutPort) {
    frame();
    click("⚡ Opérations Globales");
    // The menu opened by the click needs a frame before its entries can be looked up.
    frame();
    // The lookup gives null for an entry that was not drawn, so this stops the test before the
    // pointer is used below.
    ASSERT_NE(item("📥 Dump Intégral (IC-7300 -> PC)"), nullptr);
    EXPECT_FALSE(item("📥 Dump Intégral (IC-7300 -> PC)")->enabled);
    EXPECT_FALSE(item("📤 Restore Intégral (PC -> IC-7300)")->enabled);
    // Clearing the journal involves no radio, so it stays available without a port.
    EXPECT_TRUE(item("🧹 Vider le journal de communication")->enabled);
    const size_t before = app->journal.size();
    click("📥 Dump Intégral (IC-7300 -> PC)");
    EXPECT_EQ(app->journal.size(), before); // a greyed item ignores the click
}

TEST_F(Screens, HelpWindowsOpenAndCloseIndependently) {
    menu("❓ Aide & À Propos", "ℹ️ Informations & Spécifications IC-7300");
    EXPECT_TRUE(app->show_about);
    menu("❓ Aide & À Propos", "📖 Protocole CI-V & Adressage");
    EXPECT_TRUE(app->show_protocol_help);
    frame();
    EXPECT_TRUE(drawn("Version : 10.0.0 (Fichiers de sauvegarde .set)"));
    EXPECT_TRUE(drawn("• Adresse Transceiver : 0x94 (IC-7300 par défaut)"));

    app->civ_address = 0xA4; // the protocol window's texts are fixed
    frame();
    EXPECT_TRUE(drawn("• Adresse Transceiver : 0x94 (IC-7300 par défaut)"));

    // Both windows have a "Fermer" button, so the second argument picks the window by part of its
    // name. Closing one must leave the other's flag set.
    click("Fermer", "Propos");
    EXPECT_FALSE(app->show_about);
    EXPECT_TRUE(app->show_protocol_help);
    // The closed window may still be among the items of the click's last frame; a new frame is
    // needed to see it gone.
    frame();
    EXPECT_FALSE(drawn("Version : 10.0.0 (Fichiers de sauvegarde .set)"));
    EXPECT_TRUE(drawn("• Non-acquittement (NAK) : 0xFA"));
    click("Fermer", "Protocole");
    EXPECT_FALSE(app->show_protocol_help);
}

TEST_F(Screens, QuitSendsTheCloseCommandToTheMainWindow) {
    // Commands left from earlier frames are thrown away, so a close found below can only come from
    // the menu.
    harness.take_commands();
    menu("📁 Fichier", "❌ Quitter");
    bool closed = false;
    // Other commands may be queued beside it, so the loop accepts a close anywhere in the list,
    // provided it targets the root viewport.
    for (const auto &c : harness.take_commands())
        closed |= c.target == plat::gui::root_viewport && c.command.kind == ViewportCommand::Kind::Close;
    EXPECT_TRUE(closed);
}

TEST_F(Screens, NewBlankConfigurationFromTheFileMenu) {
    // A name that differs from the blank configuration shows that the reset really replaced the
    // memories.
    app->memories[0].Name = "BALISE";
    menu("📁 Fichier", "📄 Nouvelle configuration vierge");
    EXPECT_EQ(app->memories[0].Name, "");
    EXPECT_EQ(app->journal.back().message, "Configuration réinitialisée aux valeurs constructeur.");
}

TEST_F(Screens, ConnectWithoutPortJournalsTheRefusal) {
    frame();
    click("⚡ Connecter");
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message, "Aucun port COM sélectionné.");
}

TEST_F(Screens, TabSelectorShowsTheNewTabInTheClickFrame) {
    frame();
    // The click is played step by step here, instead of through click(), so that the test knows
    // exactly which frame receives the release. The pointer move, the press and the release each
    // get their own frame.
    const ProbedItem *sel = item(tab_texts(ConfigTab::Diagnostics).selector);
    ASSERT_NE(sel, nullptr);
    harness.window().move_pointer(sel->centre());
    frame();
    harness.window().press();
    frame();
    harness.window().release();
    frame(); // the click lands in this frame
    EXPECT_EQ(app->selected_tab, ConfigTab::Diagnostics);
    // No frame() comes before these checks: the new tab's body must replace the old one in the
    // frame that takes the click, with no frame of the former tab in between.
    EXPECT_TRUE(drawn("Diagnostic Matériel, Horloge RTC & Journal CI-V"));
    EXPECT_FALSE(drawn("Canaux Mémoires IC-7300 (1A 00)"));
    EXPECT_TRUE(drawn("📡 Moniteur Bus CI-V & Journal"));
    // Changing tabs adds nothing to the journal, so the count is still the one from start-up.
    EXPECT_TRUE(drawn("3 entrées"));

    for (int i = 0; i < kConfigTabCount; ++i) {
        const auto tab = static_cast<ConfigTab>(i);
        click(tab_texts(tab).selector);
        EXPECT_EQ(app->selected_tab, tab);
        EXPECT_TRUE(drawn(tab_texts(tab).title)) << i;
    }
}

// Headings draw in the strong face at the heading size, not the nearest smaller one.
TEST_F(Screens, HeadingsDrawAtTheHeadingSize) {
    frame();
    float heading = 0, plain = 0;
    // The fonts are looked up inside a running frame, and their sizes are copied out to be
    // compared after it ends.
    harness.frame([&](plat::gui::Frame &) {
        heading = face_font(Face::Heading, kHeadingSize)->FontSize;
        plain = face_font(Face::Plain, kDefaultTextSize)->FontSize;
    });
    EXPECT_FLOAT_EQ(heading, kHeadingSize);
    EXPECT_FLOAT_EQ(plain, kDefaultTextSize);
    // The frame above ran only the font lookup, so the app is drawn again before its title is
    // measured.
    frame();
    const ProbedItem *title = item(tab_texts(ConfigTab::Memories).title);
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->max.y - title->min.y, kHeadingSize);
}

TEST_F(Screens, WarningBannerWhileAWarningIsPending) {
    app->connection_warning =
        "Pas de réponse à 115200 bauds. Vérifiez que la radio est allumée et configurée à 115200 bauds.";
    frame();
    EXPECT_TRUE(drawn("⚠️ AVERTISSEMENT :"));
    EXPECT_TRUE(drawn(*app->connection_warning));
    // The banner comes first, above the selectors.
    EXPECT_LT(item("⚠️ AVERTISSEMENT :")->min.y, item(tab_texts(ConfigTab::Memories).selector)->min.y);
}

// Whether the collapsible section with this header, the index-th of its
// list, is open in the scroll area whose name contains `area`.
bool section_open(ImGuiContext *ctx, std::string_view area, const std::string &header, size_t index) {
    // The name is matched by fragment because ImGui builds a child window's full name from its
    // parent's name and an ID. The first window that matches decides the result.
    for (ImGuiWindow *w : ctx->Windows) {
        if (std::string_view(w->Name).find(area) == std::string_view::npos) continue;
        // This must repeat the label the tab draws, including the "##band" suffix and the index,
        // because its hash, seeded with the window's ID, is the key of the open state. With no
        // entry under that key the default of 0 reads as closed.
        const std::string label = plat::gui::text(header) + "##band" + std::to_string(index);
        return w->StateStorage.GetInt(ImHashStr(label.c_str(), 0, w->ID), 0) != 0;
    }
    // An area that has not been drawn yet counts as closed.
    return false;
}

TEST_F(Screens, BandSectionsFirstFourOpen) {
    auto header = [](uint8_t number, const std::string &name) {
        char head[64];
        // The number is padded to two digits: band 6 gives "Bande 06 : " ahead of the name.
        std::snprintf(head, sizeof head, "Bande %02u : ", static_cast<unsigned>(number));
        return head + name;
    };
    app->selected_tab = ConfigTab::BandStacking;
    frame(2);
    ImGuiContext *ctx = harness.window().context();
    for (size_t i = 0; i < app->stack_bands.size(); ++i) {
        const StackBand &b = app->stack_bands[i];
        EXPECT_TRUE(drawn(header(b.BandCode, b.Name))) << b.Name;
        // Indexes 0 to 3 start open and the rest closed.
        EXPECT_EQ(section_open(ctx, "##stacking", header(b.BandCode, b.Name), i), i < 4) << b.Name;
    }
    // The operator's choice stays while the program runs, across tab changes.
    const std::string first = header(app->stack_bands[0].BandCode, app->stack_bands[0].Name);
    const std::string fifth = header(app->stack_bands[4].BandCode, app->stack_bands[4].Name);
    // Each click flips one section: the first, open by default, closes, and the fifth, closed by
    // default, opens. Both then differ from their defaults, so a return to the defaults on the tab
    // change would be noticed.
    click(first);
    click(fifth);
    app->selected_tab = ConfigTab::Memories;
    frame();
    app->selected_tab = ConfigTab::BandStacking;
    frame(2);
    EXPECT_FALSE(section_open(ctx, "##stacking", first, 0));
    EXPECT_TRUE(section_open(ctx, "##stacking", fifth, 4));
    // The second section was never clicked and must keep its default open state.
    EXPECT_TRUE(section_open(ctx, "##stacking", header(app->stack_bands[1].BandCode, app->stack_bands[1].Name), 1));

    app->selected_tab = ConfigTab::Bandscope;
    frame();
    const ScopeBand &s0 = app->scope_bands[0], &s5 = app->scope_bands[5];
    EXPECT_TRUE(drawn("Bande 01 : Bande 01 (VLF/LF/MF) (0.03 - 1.60 MHz)"));
    // Scope headers carry the range in brackets after the name, and it is part of the label that
    // is hashed, so it has to be added here too.
    EXPECT_TRUE(section_open(ctx, "##bandscope", header(s0.BandNumber, s0.Name) + " (" + s0.RangeLabel + ")", 0));
    EXPECT_FALSE(section_open(ctx, "##bandscope", header(s5.BandNumber, s5.Name) + " (" + s5.RangeLabel + ")", 5));
}

TEST_F(Screens, AddressFieldTakesATypedHexByte) {
    frame();
    const ProbedItem *field = item("##civ_address");
    ASSERT_NE(field, nullptr);
    harness.click(field->centre(), body);
    type_over("A4");
    frame();
    // The byte is taken as hexadecimal while the field still has the focus; unlike the scope
    // edges, it needs no click elsewhere.
    EXPECT_EQ(app->civ_address, 0xA4);
}

TEST_F(Screens, SpeedComboSetsTheLinkSpeedOnly) {
    frame();
    // The combo is found by the speed it currently shows. Its list needs a frame before an entry
    // can be clicked.
    click("115200 bps");
    frame();
    click("9600 bps");
    EXPECT_EQ(app->baud_rate, 9600u);
    // The radio's own speed setting is a separate value, and choosing the link speed must not
    // touch it.
    EXPECT_EQ(app->advanced_settings.CIV_Baud_Rate, 19200u);
}

TEST_F(Screens, BusMonitorFilterAndClear) {
    app->selected_tab = ConfigTab::Diagnostics;
    app->log(LogKind::Err, "[CI-V 1A 00] Erreur lecture canal 07 : Timeout CI-V");
    frame(2);
    EXPECT_TRUE(drawn("4 entrées"));
    EXPECT_TRUE(drawn("Application initialisée (v10.0.0 - Fichiers de sauvegarde .set)."));
    // The button that clears the filter is drawn only while there is a filter.
    EXPECT_FALSE(drawn("✖"));

    // The filter ignores case: "ERREUR" finds the line containing "Erreur".
    app->journal_filter = "ERREUR";
    frame();
    EXPECT_TRUE(drawn("[CI-V 1A 00] Erreur lecture canal 07 : Timeout CI-V"));
    EXPECT_FALSE(drawn("Application initialisée (v10.0.0 - Fichiers de sauvegarde .set)."));
    EXPECT_TRUE(drawn("4 entrées")); // the count ignores the filter
    click("✖");
    EXPECT_TRUE(app->journal_filter.empty());
    frame();
    EXPECT_TRUE(drawn("Application initialisée (v10.0.0 - Fichiers de sauvegarde .set)."));

    // This filter matches no line, so the clear that follows has to remove entries that are
    // hidden, and it leaves the filter text alone.
    app->journal_filter = "zzz";
    click("🧹 Vider");
    EXPECT_TRUE(app->journal.empty());
    EXPECT_EQ(app->journal_filter, "zzz");
    frame();
    EXPECT_TRUE(drawn("0 entrées"));
    EXPECT_TRUE(drawn("Aucun événement enregistré."));
}

} // namespace
} // namespace pentrel::ui

namespace pentrel::ui {
namespace {

// A row inside the list's area.
bool in_view(const ItemProbe &probe, std::string_view text) {
    // A row that was not drawn has no item and counts as out of view. A row cut by the top or
    // bottom of the list does too, since both its edges must lie inside.
    const ProbedItem *row = probe.find(text);
    const ProbedItem *list = probe.find("##bus_monitor_rows");
    return row && list && row->min.y >= list->min.y && row->max.y <= list->max.y;
}

TEST_F(Screens, BusMonitorFollowsTheNewestLineOnlyWithAutoScroll) {
    app->selected_tab = ConfigTab::Diagnostics;
    // Far more lines than the list can show, so the newest and the oldest cannot both be in view.
    for (int i = 0; i < 300; ++i)
        app->log(LogKind::Info, "ligne " + std::to_string(i));
    frame(3);
    EXPECT_TRUE(in_view(probe, "ligne 299"));
    EXPECT_FALSE(in_view(probe, "ligne 0"));
    app->log(LogKind::Info, "la plus récente");
    frame(2);
    EXPECT_TRUE(in_view(probe, "la plus récente"));

    // Scrolled up by the operator, the list stays put; back at the end, it follows.
    harness.window().move_pointer(item("ligne 290")->centre());
    // The wheel acts on what lies under the pointer, which is why it was first placed on a row. A
    // positive value scrolls up, away from the end.
    harness.window().scroll(0, 5);
    frame(3);
    app->log(LogKind::Info, "pendant la lecture");
    frame(2);
    EXPECT_FALSE(in_view(probe, "pendant la lecture"));
    // A distance well past the remaining rows, so the list stops at its end, where following
    // starts again.
    harness.window().scroll(0, -100);
    frame(4);
    app->log(LogKind::Info, "de retour en bas");
    frame(2);
    EXPECT_TRUE(in_view(probe, "de retour en bas"));

    // The list is at its end here, so only the switched-off setting can keep the next line out of
    // view.
    app->journal_autoscroll = false;
    frame();
    app->log(LogKind::Info, "hors de vue");
    frame(2);
    EXPECT_FALSE(in_view(probe, "hors de vue"));
    // The former last row is still visible, so the list has not moved at all.
    EXPECT_TRUE(in_view(probe, "de retour en bas"));
}

} // namespace
} // namespace pentrel::ui
