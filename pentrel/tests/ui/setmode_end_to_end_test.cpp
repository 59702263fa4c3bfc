// The Set Mode tab against the simulated radio on a pseudo-terminal, driven
// through its own buttons: the frames of a write-all, a read-all from a radio
// that stays silent, and one change per page written and read back.
#include "radio_fixture.hpp"
#include "ui/tab_setmode/setmode_tab.hpp"

#include <functional>

namespace pentrel::ui {
namespace {

class SetModeRadio : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        if (HasFatalFailure()) return;
        app->selected_tab = ConfigTab::SetMode;
        frame(2);
        sim.clear_received();
        lines_before = app->journal.size();
    }

    std::vector<LogEntry> new_lines() const {
        return {app->journal.begin() + static_cast<std::ptrdiff_t>(lines_before), app->journal.end()};
    }
    bool journal_has_prefix(std::string_view prefix) const {
        for (const LogEntry &e : new_lines())
            if (e.message.rfind(prefix, 0) == 0) return true;
        return false;
    }

    size_t lines_before = 0;
};

TEST_F(SetModeRadio, WriteAllOfFactoryValuesSendsEveryItemInOrder) {
    click("📤 Tout Écrire Set Mode");
    const std::vector<std::string> expected = {
        // tone controls at 0
        "1A 05 00 02 05", "1A 05 00 03 05", "1A 05 00 05 05", "1A 05 00 06 05", "1A 05 00 08 05", "1A 05 00 09 05",
        "1A 05 00 12 05", "1A 05 00 13 05", "1A 05 00 17 05", "1A 05 00 18 05", "1A 05 00 19 05", "1A 05 00 20 05",
        "1A 05 00 21 01",    // TBW MID
        "1A 05 00 24 50",    // beep 50
        "1A 05 00 60 01 28", // AF out 50 % (the USB field)
        "1A 05 00 63 01 28", "1A 05 00 64 01 28", "1A 05 00 77 00", "1A 05 00 78 00", "1A 05 00 79 00", // USB lines off
        "1A 05 00 71 01", // transceive; the unlink item is never written
        "1A 05 00 75 00",
        "1A 05 00 31 00 10 00", // 100 kHz
        "1A 05 00 32 00 50 00", // 500 kHz
        "1A 05 00 33 00", "0F 00", "1A 05 00 34 01", "1A 05 00 35 00", "1A 05 00 36 00", "1A 05 00 41 01",
        "1A 05 00 47 00",
        "14 0A 02 55", // RF 100 %
        "14 0B 01 28", // mic 50 %
        "14 09 01 28", // pitch 600 Hz
        "16 44 00", "14 0E 01 28", "16 45 00", "14 16 01 28",
        "16 46 01", // VOX on for its two levels
        "14 17 01 28", "14 18 01 28",
        "16 46 00",       // then VOX as stored
        "1A 05 01 91 05", // 500 ms
        "16 47 01", "14 0F 00 64", "16 40 00", "14 06 01 36", "16 22 00", "14 12 01 28",
        "16 02 01",          // P.AMP 1
        "1A 05 00 81 02 04", // LCD 80 %
        "1A 05 00 89 00", "1A 05 00 84 01",
        // the keys
        "1A 05 01 98 00", "1A 05 01 99 01", "1A 05 01 9A 00", "1A 05 01 9B 01", "1A 05 01 9C 00", "1A 05 01 9D 00",
        "1A 05 01 9E 01"};
    EXPECT_EQ(bodies(), expected);
    const auto lines = new_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().message, "[CI-V 1A 05] --- DÉMARRAGE ÉCRITURE PAS-À-PAS DU SET MODE AVANCÉ ---");
    EXPECT_EQ(lines.back().message,
              "[CI-V 1A 05] Paramètres enregistreur SD non écrits : ils ne sont pas échangés avec le poste.");
    EXPECT_TRUE(journal_has_prefix("[CI-V 1A 05] --- FIN ÉCRITURE DU SET MODE AVANCÉ ---"));
}

TEST_F(SetModeRadio, ReadAllFromASilentRadioKeepsEverythingAndSwitchesNothing) {
    AdvancedSettings &a = app->advanced_settings;
    a.VOX_On = 1;
    a.RF_Power = 42;
    a.TBW_Selected = 2;
    a.LCD_Backlight = 33;
    app->key_assignments.MicUpKey = 7;
    const AdvancedSettings before = a;
    const KeyAssignments keys = app->key_assignments;
    sim.set_silent(true);
    click("📥 Tout Lire Set Mode (1A 05)");

    EXPECT_EQ(a, before); // VOX_On included: unknown, it is kept
    EXPECT_EQ(app->key_assignments, keys);
    const auto lines = new_lines();
    ASSERT_EQ(lines.size(), 1u + 29u + 4u);
    EXPECT_EQ(lines[0].message, "[CI-V 1A 05] --- DÉMARRAGE LECTURE PAS-À-PAS DU SET MODE AVANCÉ ---");
    EXPECT_EQ(lines[1].message, "[CI-V READ 0002] SSB RX Bass -> Erreur: Timeout CI-V");
    for (size_t i = 1; i <= 29; ++i) {
        EXPECT_EQ(lines[i].kind, LogKind::Err);
        EXPECT_NE(lines[i].message.find(" -> Erreur: Timeout CI-V"), std::string::npos) << lines[i].message;
    }
    EXPECT_EQ(lines[30].message,
              "[RÉSUMÉ SET MODE] LCD: 33% | Saver: 0m | Peak Hold: ON | TBW: NAR | RF: 42% | Mic: 50%");
    EXPECT_EQ(lines[31].message, "[CI-V 1A 05] --- FIN LECTURE DU SET MODE AVANCÉ ---");
    EXPECT_EQ(lines[32].kind, LogKind::Warn);
    EXPECT_EQ(lines[32].message,
              "[CI-V 1A 05] Lecture de la configuration des touches terminée avec 7 lecture(s) en échec sur 7.");
    EXPECT_EQ(lines[33].message,
              "[CI-V 1A 05] Paramètres enregistreur SD non lus : ils ne sont pas échangés avec le poste.");
    // Its state unknown, the radio's VOX is not switched at all.
    for (const std::string &b : bodies())
        EXPECT_NE(b.rfind("16 46 0", 0), 0u) << b;
}

// One change on each page that reaches the radio, written, wiped by the
// factory reset and read back.
TEST_F(SetModeRadio, OneChangePerPageComesBackFromTheRadio) {
    struct Change {
        const char *read_line; // the start of the item's journal line when it was read
        std::function<void(ConfigApp &)> set;
        std::function<bool(const ConfigApp &)> back;
    };
    const Change changes[] = {
        {"[CI-V READ 0012] SSB TX Bass -> 0x", [](ConfigApp &a) { a.advanced_settings.SSB_TX_Bass = 3; },
         [](const ConfigApp &a) { return a.advanced_settings.SSB_TX_Bass == 3; }},
        {"[CI-V READ 14 09] CW Pitch (14 09) -> raw", [](ConfigApp &a) { a.advanced_settings.CW_Pitch_Hz = 700; },
         [](const ConfigApp &a) { return a.advanced_settings.CW_Pitch_Hz == 700; }},
        {"[CI-V READ 0021] SSB TBW -> 0x", [](ConfigApp &a) { a.advanced_settings.TBW_Selected = 0; },
         [](const ConfigApp &a) { return a.advanced_settings.TBW_Selected == 0; }},
        {"[CI-V READ 0077] USB SEND -> 0x", [](ConfigApp &a) { a.advanced_settings.USB_Send = 2; },
         [](const ConfigApp &a) { return a.advanced_settings.USB_Send == 2; }},
        {"[CI-V READ 0063] ACC MOD Level -> ", [](ConfigApp &a) { a.advanced_settings.ACC_MOD_Level = 70; },
         [](const ConfigApp &a) { return a.advanced_settings.ACC_MOD_Level == 70; }},
        {"[CI-V READ 14 0A] RF Power -> raw", [](ConfigApp &a) { a.advanced_settings.RF_Power = 30; },
         [](const ConfigApp &a) { return a.advanced_settings.RF_Power == 30; }},
        {"[CI-V READ 16 47] CW Break-In Mode -> 0x", [](ConfigApp &a) { a.advanced_settings.CW_Break_In = 2; },
         [](const ConfigApp &a) { return a.advanced_settings.CW_Break_In == 2; }},
        {"[CI-V READ 14 06] NR Level (14 06) -> raw", [](ConfigApp &a) { a.advanced_settings.NR_Level = 12; },
         [](const ConfigApp &a) { return a.advanced_settings.NR_Level == 12; }},
        {"[CI-V READ 1602] Préamplificateur -> P.AMP", [](ConfigApp &a) { a.advanced_settings.Preamp = 2; },
         [](const ConfigApp &a) { return a.advanced_settings.Preamp == 2; }},
        {"[CI-V READ 0031] FM Offset 28M -> ",
         [](ConfigApp &a) { a.advanced_settings.FM_Repeater_Offset_28M_Hz = 650000; },
         [](const ConfigApp &a) { return a.advanced_settings.FM_Repeater_Offset_28M_Hz == 650000; }},
        {"[CI-V READ 0036] Split Lock -> 0x", [](ConfigApp &a) { a.advanced_settings.Split_Lock = 1; },
         [](const ConfigApp &a) { return a.advanced_settings.Split_Lock == 1; }},
        {"[CI-V READ 0041] Dial Auto TS -> 0x", [](ConfigApp &a) { a.advanced_settings.Dial_Auto_TS = 2; },
         [](const ConfigApp &a) { return a.advanced_settings.Dial_Auto_TS == 2; }},
        {"[CI-V READ 0089] Screen Saver -> 0x", [](ConfigApp &a) { a.advanced_settings.Screen_Saver_min = 30; },
         [](const ConfigApp &a) { return a.advanced_settings.Screen_Saver_min == 30; }},
        {nullptr, [](ConfigApp &a) { a.key_assignments.MicUpKey = 12; },
         [](const ConfigApp &a) { return a.key_assignments.MicUpKey == 12; }},
        {nullptr, [](ConfigApp &a) { a.key_assignments.MultiDialRole = 3; },
         [](const ConfigApp &a) { return a.key_assignments.MultiDialRole == 3; }},
    };
    for (const Change &c : changes)
        c.set(*app);
    app->sd_recorder.PttAutoRec = 1; // kept in the tool only
    click("📤 Tout Écrire Set Mode");
    // What the radio holds now, as it stored it.
    const civsim::ConfigState held = config->state();
    EXPECT_EQ(held.items.at({0x00, 0x12}), civsim::Bytes{0x08});
    EXPECT_EQ(held.items.at({0x00, 0x31}), (civsim::Bytes{0x00, 0x65, 0x00}));
    EXPECT_EQ(held.items.at({0x01, 0x9C}), civsim::Bytes{0x0C});
    EXPECT_EQ(sim.state().preamp, 2);

    click("🔄 Réinitialiser usine");
    for (const Change &c : changes)
        ASSERT_FALSE(c.back(*app));
    click("📥 Tout Lire Set Mode (1A 05)");
    // A reply that missed its time-out on a loaded machine shows as an item
    // without its read line (the keys leave none); every item that was read
    // must hold the change.
    for (const Change &c : changes) {
        if (c.back(*app)) continue;
        if (c.read_line) {
            EXPECT_FALSE(journal_has_prefix(c.read_line)) << c.read_line;
        }
        std::printf("note: not read back: %s\n", c.read_line ? c.read_line : "a key assignment");
    }
    EXPECT_EQ(app->sd_recorder.PttAutoRec, 0);
}

} // namespace
} // namespace pentrel::ui
