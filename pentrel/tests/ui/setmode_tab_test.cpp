// The Set Mode tab drawn headless: the face texts of its selectors, its
// groups and sections, every page at factory, edge and outside values, the
// editing of one control per kind, the toolbar and the two button rows.
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/tab_setmode/setmode_tab.hpp"

#include <functional>
#include <set>

namespace pentrel::ui {
namespace {

namespace ch = setmode_choices;
using G = SetModeGroup;

// Pins three things for each selector: the face shown for a stored value, the fallback face for a
// value outside the list, and the list position to highlight. A maintainer who rewords a selector
// has to update the texts here and in the page tests below, which click by the same wording.
TEST(SetModeChoices, FacesFallbacksAndHighlightedEntries) {
    struct Case {
        const ChoiceTexts &choices;
        int64_t value;
        std::string_view face;
        std::optional<size_t> highlighted;
    };
    // An empty optional stands for a stored value that matches no list entry: a face is still
    // shown, but nothing is highlighted.
    const std::optional<size_t> none;
    // The expected index is a position in the list, not the value: attenuator 12 sits at index 2.
    // Fallback faces are not always the first entry: an unknown break-in shows SEMI and an unknown
    // recording mode shows TX Only. For the SSB bandwidth the fallback is a bare "MID", which
    // keeps an unknown value distinguishable from a stored 1 with its full "MID (Moyen : 300 -
    // 2700 Hz)" face.
    const Case cases[] = {
        {ch::tbw, 0, "WIDE (Large : 100 - 2900 Hz)", 0},
        {ch::tbw, 2, "NAR (Étroit : 500 - 2500 Hz)", 2},
        {ch::tbw, 3, "MID", none},
        {ch::tbw, 255, "MID", none},
        {ch::usb_line, 1, "DTR", 1},
        {ch::usb_line, 3, "OFF", none},
        {ch::break_in, 2, "FULL Break-In (QSK Réel)", 2},
        {ch::break_in, 3, "SEMI", none},
        {ch::preamp, 1, "P.AMP 1 (Gain moyen HF)", 1},
        {ch::preamp, 3, "OFF", none},
        {ch::attenuator, 12, "12 dB", 2},
        {ch::attenuator, 3, "OFF", none},
        {ch::auto_repeater, 2, "ON-2 (DUP- et DUP+ automatiques)", 2},
        {ch::auto_repeater, 3, "OFF", none},
        {ch::dial_auto_ts, 0, "Désactivé (OFF)", 0},
        {ch::dial_auto_ts, 3, "LOW", none},
        {ch::screen_saver, 30, "30 minutes", 2},
        {ch::screen_saver, 1, "OFF", none},
        {ch::screen_saver, 3, "OFF", none},
        {ch::mic_key_action, 12, "Tonalité 1750 Hz (Relais)", 12},
        {ch::mic_key_action, 14, "Fréquence VFO (UP/DOWN)", none},
        {ch::mic_key_action, 255, "Fréquence VFO (UP/DOWN)", none},
        {ch::mic_speed, 0, "Lent (SLOW)", 0},
        {ch::mic_speed, 1, "Moyen (MID)", 1},
        {ch::mic_speed, 5, "Moyen (MID)", none},
        {ch::vox_button, 0, "Bascule Marche/Arrêt (Toggle ON/OFF)", 0},
        {ch::vox_button, 1, "Ouvrir Menu Réglages VOX/BK-IN", 1},
        {ch::vox_button, 9, "Bascule Marche/Arrêt (Toggle ON/OFF)", none},
        {ch::multi_dial, 1, "Puissance RF Power directe", 1},
        {ch::multi_dial, 7, "Standard (Menu contextuel)", none},
        {ch::rec_mode, 1, "Réception uniquement (RX Only)", 1},
        {ch::rec_mode, 3, "Émission uniquement (TX Only)", none},
        {ch::rx_condition, 1, "Sur ouverture Squelch (Squelch Auto)", 1},
        {ch::rx_condition, 2, "En continu (Always)", none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(choice_face(c.choices, c.value), c.face) << c.value;
        EXPECT_EQ(choice_index(c.choices.list(), c.value), c.highlighted) << c.face << " " << c.value;
    }
    // Where the list words an entry apart from its face.
    EXPECT_EQ(ch::tbw.list()[0].text, "WIDE (100 - 2900 Hz)");
    // The list entry is worded differently from the face that the table above expects for value 0.
    // A test that picks an entry must therefore use the list text, while one that checks the
    // closed selector must use the face.
    EXPECT_EQ(ch::vox_button.list()[0].text, "Bascule ON/OFF directe");
    EXPECT_EQ(ch::auto_repeater.list()[2].text, "ON-2 (DUP- / DUP+ automatiques)");
    EXPECT_EQ(ch::multi_dial.list()[1].text, "Puissance RF Power");
    // Fourteen entries cover the values 0 to 13, which is why the table takes 14 as its first
    // outside value for this selector.
    EXPECT_EQ(ch::mic_key_action.list().size(), 14u);
    EXPECT_EQ(mic_key_action_names(12), "Tonalité 1750 Hz (Relais)");
    EXPECT_EQ(mic_key_action_names(40), "Fréquence VFO (UP/DOWN)");
    // The label helpers return the face wording, not the list wording, and give the same fallback
    // as the face does for an unknown value.
    EXPECT_EQ(vox_button_label(0), "Bascule Marche/Arrêt (Toggle ON/OFF)");
    EXPECT_EQ(rx_condition_label(2), "En continu (Always)");
    // Zero carries a plus sign like the positive values, so the sign is missing from none of the
    // three results.
    for (auto [v, text] : std::vector<std::pair<double, std::string>>{{0, "+0 dB"}, {-5, "-5 dB"}, {3, "+3 dB"}})
        EXPECT_EQ(format_db_value(v), text);
}

// Starts with the Set Mode tab already selected. No frame has run when a test body begins, so a
// test must draw, usually through show(), before it looks up or clicks an item.
class SetMode : public ShellFixture {
protected:
    SetMode() { app->selected_tab = ConfigTab::SetMode; }
    // Sets the group straight in the application state instead of clicking the toolbar, so page
    // tests do not depend on the toolbar working. The probe is cleared at the start of every
    // frame, so afterwards it describes the last of the two frames alone.
    void show(G g) {
        app->set_mode_group = static_cast<uint8_t>(g);
        frame(2);
    }
    // Walks the section table and keeps the titles found on screen, so the result is in table
    // order, not drawing order. Comparing it with titles_of() tells which sections are present,
    // not how they are arranged.
    std::vector<std::string> titles_drawn() const {
        std::vector<std::string> out;
        for (const SetModeSection &s : setmode_sections())
            if (drawn(s.title)) out.push_back(s.title);
        return out;
    }
    std::vector<std::string> titles_of(G g) const {
        std::vector<std::string> out;
        for (const SetModeSection &s : setmode_sections())
            if (s.group == g) out.push_back(s.title);
        return out;
    }
    // Opens the choice box drawn under `id` and picks the entry `text`.
    void choose(std::string_view id, std::string_view text) {
        // Hides the fixture's own choose(): it draws no frame first, so the page must already be
        // shown, and it looks for the entry in all windows instead of just the combo popup. The
        // entry text must therefore not be drawn again later by another control.
        click(id);
        frame(); // the list lays itself out in its first frame
        click(text);
    }
    // The application takes ownership of the port. The returned raw pointer is for scripting
    // replies and inspecting what was written, and stays valid while the application keeps this
    // port.
    ScriptedPort *open_port() {
        auto port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
        ScriptedPort *p = port.get();
        app->port = std::move(port);
        return p;
    }
};

TEST_F(SetMode, EachGroupShowsItsSectionsAndTheToolbarSwitchesInTheClickFrame) {
    const auto buttons = setmode_group_buttons();
    std::vector<int> order;
    for (const SetModeGroupButton &b : buttons)
        order.push_back(static_cast<int>(b.group));
    // The toolbar order differs from the enum order: group 4 is the third button. The counts below
    // are indexed by group value, so its entry is counts[4], which is 3, and not counts[2].
    EXPECT_EQ(order, (std::vector<int>{0, 1, 4, 2, 3, 5, 6, 7}));
    const size_t counts[] = {3, 2, 2, 2, 3, 1, 2, 2}; // by group value
    for (const SetModeGroupButton &b : buttons) {
        show(b.group);
        // titles_drawn() searches the sections of all groups, so equality also proves that no
        // section of another group is left on the page.
        EXPECT_EQ(titles_drawn(), titles_of(b.group)) << b.text;
        EXPECT_EQ(titles_of(b.group).size(), counts[static_cast<int>(b.group)]) << b.text;
        EXPECT_EQ(drawn("📥 Lire Touches (1A 05 0198..019E)"), b.group == G::KeysMic) << b.text;
        EXPECT_EQ(drawn("📥 Lire Enregistreur SD (1A 05 0080..0086)"), b.group == G::SdRecorder) << b.text;
        EXPECT_TRUE(drawn(b.text));
    }
    show(G::Audio);
    click("🖥️ Écran & Système");
    EXPECT_EQ(app->set_mode_group, 5);
    EXPECT_EQ(titles_drawn(), titles_of(G::Display)); // drawn by the frame of the click
    // A second click on the active group must leave it selected rather than toggle it off.
    click("🖥️ Écran & Système");
    EXPECT_EQ(app->set_mode_group, 5);
    EXPECT_EQ(app->selected_tab, ConfigTab::SetMode);
}

// Drawing never changes a value: outside values show at the nearest end or
// as the fallback face and stay as they are until a control is moved.
TEST_F(SetMode, EveryPageDrawsFactoryEdgeAndOutsideValues) {
    // One scenario: a change applied on top of the factory values, and the texts that must then
    // appear somewhere on the pages.
    struct Values {
        const char *name;
        std::function<void(AdvancedSettings &, KeyAssignments &, SdRecorderSettings &)> set;
        std::vector<std::string> shown;
    };
    const Values sets[] = {
        {"factory",
         [](auto &, auto &, auto &) {},
         {"+0 dB",
          "600 Hz",
          "50 %",
          "MID (Moyen : 300 - 2700 Hz)",
          "OFF",
          "19200 bps",
          "500 ms",
          "250 ms",
          "SEMI Break-In",
          "P.AMP 1 (Gain moyen HF)",
          "OFF (0 dB)",
          "100 kHz",
          "500 kHz",
          "Désactivé (OFF)",
          "Sensibilité Faible (LOW)",
          "80 %",
          "Fréquence VFO (UP/DOWN)",
          "Moyen (MID)",
          "Bascule Marche/Arrêt (Toggle ON/OFF)",
          "Standard (Menu contextuel)",
          "Émission & Réception (TX & RX)",
          "Sur ouverture Squelch (Squelch Auto)",
          "DÉCOUPLÉ (Unlink from REMOTE - 115200 bps)",
          "ARRÊT"}},
        {"edges",
         [](AdvancedSettings &a, KeyAssignments &k, SdRecorderSettings &r) {
             // These values sit on the ends of their ranges or lists and must show exactly,
             // without falling back. Offsets are stored in Hz and shown in kHz, so 9999000 reads
             // "9999 kHz".
             a.SSB_TX_Bass = -5;
             a.SSB_TX_Treble = 5;
             a.CW_Pitch_Hz = 900;
             a.Beep_Level = 100;
             a.VOX_Delay_ms = 2000;
             a.CW_Break_In_Delay_ms = 0;
             a.NR_Level = 15;
             a.NB_Depth = 1;
             a.TBW_Selected = 2;
             a.Attenuator_dB = 18;
             a.Screen_Saver_min = 60;
             a.FM_Repeater_Offset_28M_Hz = 0;
             a.FM_Repeater_Offset_50M_Hz = 9999000;
             a.CIV_Baud_Rate = 115200;
             k.MicUpKey = 13;
             k.MultiDialRole = 6;
             k.MicSpeed = 2;
             r.RecMode = 2;
             r.RxCondition = 0;
         },
         {"-5 dB", "+5 dB", "900 Hz", "100 %", "2000 ms", "0 ms", "15", "1", "NAR (Étroit : 500 - 2500 Hz)", "18 dB",
          "60 minutes", "0 kHz", "9999 kHz", "115200 bps", "Désactivé (Aucune action)", "Gain Drive RF",
          "Rapide (FAST)", "Émission uniquement (TX Only)", "En continu (Always)"}},
        {"outside",
         [](AdvancedSettings &a, KeyAssignments &k, SdRecorderSettings &r) {
             // Numeric values beyond a range show at the nearest end: 100 reads "+5 dB", and a
             // break-in delay of 65535 reads "1000 ms". Selector values missing from their list
             // show the fallback face instead.
             a.SSB_RX_Bass = 100;
             a.SSB_RX_Treble = -100;
             // Inside the 300 to 900 range but off the 5 Hz step that editing uses. It must show
             // as "601 Hz", because rounding it for display would hide what is stored.
             a.CW_Pitch_Hz = 601;
             a.Beep_Level = 200;
             a.VOX_Delay_ms = 2500;
             a.CW_Break_In_Delay_ms = 65535;
             a.NB_Depth = 0;
             a.NR_Level = 255;
             a.TBW_Selected = 3;
             a.USB_Send = 3;
             a.CW_Break_In = 9;
             a.Preamp = 7;
             a.Attenuator_dB = 3;
             a.Auto_Repeater = 3;
             a.Dial_Auto_TS = 200;
             a.Screen_Saver_min = 1;
             // An unlisted speed shows as its own number, "1200 bps", unlike the other selectors
             // here, which use a fallback face.
             a.CIV_Baud_Rate = 1200;
             a.FM_Repeater_Offset_28M_Hz = 100500;
             // Larger than a signed 32-bit integer can hold. A conversion to that type before
             // clamping would turn it negative, and it would no longer show at the upper end,
             // "9999 kHz".
             a.FM_Repeater_Offset_50M_Hz = 4000000000u;
             a.Compressor_On = 7;
             k.MicUpKey = 200;
             k.MultiDialRole = 9;
             k.MicSpeed = 5;
             k.VoxBehavior = 4;
             r.RecMode = 3;
             r.RxCondition = 2;
         },
         {"+5 dB",
          "-5 dB",
          "601 Hz",
          "100 %",
          "2000 ms",
          "1000 ms",
          "1",
          "15",
          "MID",
          "SEMI",
          "LOW",
          "OFF",
          "1200 bps",
          "100 kHz",
          "9999 kHz",
          "EN SERVICE",
          "Fréquence VFO (UP/DOWN)",
          "Standard (Menu contextuel)",
          "Moyen (MID)",
          "Bascule Marche/Arrêt (Toggle ON/OFF)",
          "Émission uniquement (TX Only)",
          "En continu (Always)"}},
    };
    for (const Values &v : sets) {
        set_mode_factory_reset(*app);
        v.set(app->advanced_settings, app->key_assignments, app->sd_recorder);
        // The copy and the journal length are taken after the reset and the scenario's changes, so
        // any difference found later comes from drawing the pages.
        const RadioConfig before = app->config;
        const size_t lines = app->journal.size();
        std::set<std::string> texts;
        // Texts are collected page by page because the next frame empties the probe. The result is
        // one set for all groups, so an expected text may come from any page.
        for (const SetModeGroupButton &b : setmode_group_buttons()) {
            show(b.group);
            for (const ProbedItem &i : probe.items)
                texts.insert(i.text);
        }
        for (const std::string &t : v.shown)
            EXPECT_TRUE(texts.count(t)) << v.name << ": " << t;
        EXPECT_EQ(app->config, before) << v.name;
        EXPECT_EQ(app->journal.size(), lines) << v.name;
    }
}

TEST_F(SetMode, ControlsOfEachKindEditOnlyTheirField) {
    AdvancedSettings &a = app->advanced_settings;
    show(G::Audio);
    choose("TBW_Selected", "NAR (500 - 2500 Hz)");
    EXPECT_EQ(a.TBW_Selected, 2);
    const ProbedItem *pitch = item("CW_Pitch_Hz");
    ASSERT_NE(pitch, nullptr);
    // On a linear 300 to 900 scale this point is near 726 Hz, clear of the factory 600 in the
    // middle. The checks ask for a change, a multiple of 5 and the range, not an exact value, so
    // slider geometry may vary. The position is worked out before the click runs frames that clear
    // the probe.
    harness.click(ImVec2(pitch->min.x + (pitch->max.x - pitch->min.x) * 0.71f, pitch->centre().y), body);
    EXPECT_NE(a.CW_Pitch_Hz, 600);
    EXPECT_EQ(a.CW_Pitch_Hz % 5, 0);
    EXPECT_GE(a.CW_Pitch_Hz, 300);
    EXPECT_LE(a.CW_Pitch_Hz, 900);

    show(G::Connectors);
    choose("CIV_Baud_Rate", "4800 bps");
    EXPECT_EQ(a.CIV_Baud_Rate, 4800u);
    EXPECT_EQ(app->baud_rate, 115200u); // the link's speed is another setting
    EXPECT_FALSE(drawn("LIÉ (Link to REMOTE)"));
    // The switch is labelled with its current state, so it is clicked by the old text and then
    // looked up by the new one.
    click("DÉCOUPLÉ (Unlink from REMOTE - 115200 bps)");
    EXPECT_EQ(a.CIV_USB_Port_Unlink, 0);
    EXPECT_TRUE(drawn("LIÉ (Link to REMOTE)")); // in the frame of the click

    show(G::TxVox);
    // click() takes the last item drawn with this text, so the compressor must remain the last
    // control on the page that reads "ARRÊT".
    click("ARRÊT"); // the compressor
    EXPECT_EQ(a.Compressor_On, 1);
    EXPECT_EQ(a.Compressor_Level, 5);

    show(G::RxDsp);
    choose("Attenuator_dB", "6 dB");
    EXPECT_EQ(a.Attenuator_dB, 6);

    a.FM_Repeater_Offset_28M_Hz = 100500;
    show(G::RepeaterSplit);
    EXPECT_TRUE(drawn("100 kHz"));
    EXPECT_EQ(a.FM_Repeater_Offset_28M_Hz, 100500u); // until edited
    click("FM_Repeater_Offset_28M_Hz");
    frame(); // a click without a drag opens the typing
    // The field is typed in kHz: 101 is stored as 101000 Hz, and the odd 500 Hz that drawing had
    // preserved is dropped by the edit.
    type_over("101");
    auto &w = harness.window();
    w.key_down(plat::gui::Key::Enter);
    frame();
    w.key_up(plat::gui::Key::Enter);
    frame();
    EXPECT_EQ(a.FM_Repeater_Offset_28M_Hz, 101000u);
    EXPECT_EQ(a.FM_Repeater_Offset_50M_Hz, 500000u);

    show(G::Display);
    choose("Screen_Saver_min", "30 minutes");
    EXPECT_EQ(a.Screen_Saver_min, 30);

    show(G::KeysMic);
    choose("MicUpKey", "Tonalité 1750 Hz (Relais)");
    EXPECT_EQ(app->key_assignments.MicUpKey, 12);
    EXPECT_EQ(app->key_assignments.MicDownKey, 0);

    show(G::SdRecorder);
    choose("RecMode", "Réception uniquement (RX Only)");
    EXPECT_EQ(app->sd_recorder.RecMode, 1);

    EXPECT_EQ(app->journal.size(), 3u); // the start-up lines only
}

TEST_F(SetMode, ToolbarAndButtonRowsFollowThePortAndTheWorker) {
    const char *exchanges[] = {"📥 Tout Lire Set Mode (1A 05)",
                               "📤 Tout Écrire Set Mode",
                               "📥 Lire Touches (1A 05 0198..019E)",
                               "📤 Écrire Touches",
                               "📥 Lire Enregistreur SD (1A 05 0080..0086)",
                               "📤 Écrire Enregistreur SD"};
    // Collects the enabled state of the exchange buttons on two pages. Buttons absent from a page
    // are skipped, so each page yields four values, the two toolbar buttons and its own row, eight
    // in all.
    auto states = [&] {
        std::vector<bool> out;
        for (G g : {G::KeysMic, G::SdRecorder}) {
            show(g);
            for (const char *t : exchanges)
                if (const ProbedItem *i = item(t)) out.push_back(i->enabled);
        }
        return out;
    };
    EXPECT_EQ(states(), std::vector<bool>(8, false)); // toolbar twice, then each row
    // The factory reset works on local values and stays available without a port.
    EXPECT_TRUE(item("🔄 Réinitialiser usine")->enabled);
    const size_t lines = app->journal.size();
    // states() leaves the recorder page on screen, so both buttons are drawn here. Clicking them
    // while disabled must not add a journal line.
    click("📤 Écrire Enregistreur SD");
    click("📤 Tout Écrire Set Mode");
    EXPECT_EQ(app->journal.size(), lines);

    ScriptedPort *port = open_port();
    EXPECT_EQ(states(), std::vector<bool>(8, true));
    // The flag is set by hand to imitate a running exchange; an open port alone is not enough to
    // enable the buttons.
    app->busy = true;
    EXPECT_EQ(states(), std::vector<bool>(8, false));
    app->busy = false;

    // The recorder's buttons write one line each and exchange nothing.
    show(G::SdRecorder);
    click("📥 Lire Enregistreur SD (1A 05 0080..0086)");
    click("📤 Écrire Enregistreur SD");
    ASSERT_EQ(app->journal.size(), lines + 2);
    EXPECT_EQ(app->journal[lines].kind, LogKind::Warn);
    EXPECT_EQ(app->journal[lines].message,
              "[CI-V 1A 05] Paramètres enregistreur SD non lus : ils ne sont pas échangés avec le poste.");
    EXPECT_EQ(app->journal[lines + 1].message,
              "[CI-V 1A 05] Paramètres enregistreur SD non écrits : ils ne sont pas échangés avec le poste.");
    EXPECT_TRUE(port->written().empty());
    EXPECT_EQ(app->sd_recorder, SdRecorderSettings{});

    // The key buttons exchange the seven items.
    port->set_responder([](const Bytes &f) {
        // The default answer is the FB acknowledgement, which suits a write. A key read is 9 bytes
        // long, and a write has one data byte more, so the length tells them apart. The read reply
        // echoes the item number from f[7] and carries the value 1, which is why all seven keys
        // become 1.
        Bytes a{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
        if (f.size() == 9) a = {0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x05, 0x01, f[7], 0x01, 0xFD}; // a read: 1
        return std::vector<Bytes>{a};
    });
    show(G::KeysMic);
    click("📥 Lire Touches (1A 05 0198..019E)");
    EXPECT_EQ(port->written().size(), 7u);
    EXPECT_EQ(app->key_assignments, (KeyAssignments{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 05] Configuration des touches lue.");
    click("📤 Écrire Touches");
    // The port's record is cumulative: seven reads followed by seven writes.
    EXPECT_EQ(port->written().size(), 14u);
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 05] Configuration des touches écrite.");
}

TEST_F(SetMode, FactoryResetTouchesOnlyTheSetModeRecords) {
    app->advanced_settings.RF_Power = 7;
    app->advanced_settings.CIV_Baud_Rate = 4800;
    app->key_assignments.MicUpKey = 12;
    app->sd_recorder.RecMode = 2;
    // The filter width and the selected group lie outside the three records being reset and serve
    // as witnesses that the reset leaves other state alone.
    app->dsp_filters.SSB.FIL1_Hz = 1234;
    app->set_mode_group = static_cast<uint8_t>(G::Display);
    frame(2);
    const size_t lines = app->journal.size();
    click("🔄 Réinitialiser usine");
    EXPECT_EQ(app->advanced_settings, AdvancedSettings{});
    EXPECT_EQ(app->key_assignments, KeyAssignments{});
    EXPECT_EQ(app->sd_recorder, SdRecorderSettings{});
    EXPECT_EQ(app->dsp_filters.SSB.FIL1_Hz, 1234u);
    EXPECT_EQ(app->set_mode_group, static_cast<uint8_t>(G::Display));
    ASSERT_EQ(app->journal.size(), lines + 1);
    EXPECT_EQ(app->journal.back().kind, LogKind::Info);
    EXPECT_EQ(app->journal.back().message, "Tous les paramètres Set Mode ont été réinitialisés aux valeurs usine.");
}

} // namespace
} // namespace pentrel::ui
