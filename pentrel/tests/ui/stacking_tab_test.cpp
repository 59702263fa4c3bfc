// The band stacking tab: its toolbar and row exchanges, and its grid's fields.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "civ/settings/band_registers.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/mod/channel_choices.hpp"
#include "ui/tab_stacking/stacking_tab.hpp"

namespace pentrel::ui {
namespace {

using test::ack;
using test::answer;
using test::hex;
using test::nak;

// Adds nothing to the shared fixture, which supplies the app, attach() and last(); it only gives
// these tests a suite name.
class StackingActions : public ActionsFixture {};

TEST_F(StackingActions, RowReadStoresTheAnswerOrJournalsWhyNot) {
    struct Case {
        const char *what;
        std::optional<Bytes> reply;
        LogKind kind;
        std::string line;
        uint64_t frequency; // of band 12's first register afterwards
    };
    // The frequency is five BCD bytes, lowest pair first: 00 00 50 12 00 reads backwards as 00 12
    // 50 00 00, that is 12500000 Hz. The byte after it, 02, is the mode. In the three failing
    // cases the register must keep its factory 15 MHz, even where the cut answer had already begun
    // the frequency.
    const Case cases[] = {
        {"answered", answer("1A 01 12 01 00 00 50 12 00 02 01 00 00 08 85 00 08 85"), LogKind::Info,
         "[CI-V 1A 01] Bande 12 Pile 1 lu : 12500000 Hz", 12'500'000},
        {"bare refusal", nak(), LogKind::Err,
         "[CI-V 1A 01] Erreur lecture Bande 12 Pile 1 : Signature CI-V 1A 01 non trouvée dans la réponse", 15'000'000},
        {"cut short", answer("1A 01 12 01 00 00 50"), LogKind::Err,
         "[CI-V 1A 01] Erreur lecture Bande 12 Pile 1 : Trame de réponse 1A 01 incomplète", 15'000'000},
        {"silent", std::nullopt, LogKind::Err, "[CI-V 1A 01] Erreur lecture Bande 12 Pile 1 : Timeout CI-V",
         15'000'000},
    };
    for (const Case &c : cases) {
        // Restores the 15 MHz that the failing cases expect; otherwise the frequency stored by the
        // first case would still be there.
        app.stack_bands = default_band_stacks();
        ScriptedPort *port = attach();
        if (c.reply)
            port->expect(hex("FE FE 94 E0 1A 01 12 01 FD"), {*c.reply});
        else
            port->no_reply();
        read_one_stack_register(app, 12, 1);
        EXPECT_TRUE(port->mismatches().empty()) << c.what;
        EXPECT_EQ(last().kind, c.kind) << c.what;
        EXPECT_EQ(last().message, c.line) << c.what;
        // Bands and registers are numbered from one in calls and messages but from zero in the
        // table: band 12, register 1 is [11].Registers[0].
        EXPECT_EQ(app.stack_bands[11].Registers[0].FrequencyHz, c.frequency) << c.what;
        if (c.kind == LogKind::Info) {
            EXPECT_EQ(app.stack_bands[11].Registers[0].Mode, 2u) << c.what;
        }
    }
    // Without a port the read still journals a line, with the missing port as its reason.
    app.port.reset();
    read_one_stack_register(app, 12, 1);
    EXPECT_EQ(last().message, "[CI-V 1A 01] Erreur lecture Bande 12 Pile 1 : Port série non connecté");
}

TEST_F(StackingActions, RowWriteSaysAcceptedOnlyWhenTheRadioDid) {
    ScriptedPort *port = attach();
    // Band 5, register 2 is [4].Registers[1]. The frame comes from the record itself, so the
    // scripted port accepts the write only if it carries what the table holds.
    const Bytes frame = build_band_stack_frame(0x94, 5, app.stack_bands[4].Registers[1]);
    port->expect(frame, {ack()});
    write_one_stack_register(app, 5, 2);
    EXPECT_EQ(last().kind, LogKind::Info);
    EXPECT_EQ(last().message, "[CI-V 1A 01] Bande 5 Pile 2 écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");

    port->expect(frame, {nak()});
    write_one_stack_register(app, 5, 2);
    EXPECT_EQ(last().kind, LogKind::Err);
    // The refusal quotes both frames in full, which also pins the bytes of the write: 00 40 07 14
    // 00 is 14074000 Hz, lowest pair first.
    EXPECT_EQ(last().message, "[CI-V 1A 01] Erreur écriture Bande 5 Pile 2 : NAK 0xFA | TX: [FE FE 94 E0 1A 01 05 02 "
                              "00 40 07 14 00 01 01 01 00 08 85 00 08 85 FD] | RX: [FE FE E0 94 FA FD]");
    port->no_reply();
    write_one_stack_register(app, 5, 2);
    EXPECT_EQ(last().message, "[CI-V 1A 01] Erreur écriture Bande 5 Pile 2 : Timeout CI-V");
    EXPECT_TRUE(port->mismatches().empty());

    // No such band or register: nothing is sent or written.
    const size_t lines = app.journal.size(), sent = port->written().size();
    // There are 13 bands of three registers, both numbered from one, so band 14, register 4 and
    // register 0 each lie just outside.
    write_one_stack_register(app, 14, 1);
    read_one_stack_register(app, 5, 4);
    read_one_stack_register(app, 5, 0);
    EXPECT_EQ(app.journal.size(), lines);
    EXPECT_EQ(port->written().size(), sent);
}

TEST_F(StackingActions, BlockExchangesCloseWithOneLineWhateverFailed) {
    ScriptedPort *port = attach(); // no script: nothing answers
    const auto before = app.stack_bands;
    read_all_stack_registers(app);
    // 13 bands of three registers: a silent radio neither stops the run early nor makes it send a
    // request twice.
    EXPECT_EQ(port->written().size(), 39u);
    EXPECT_EQ(app.stack_bands, before);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message,
              "[CI-V 1A 01] Lecture des registres d'empilement terminée avec 39 lecture(s) en échec sur 39.");
    // Unanswered writes are not written: the closing line says how many failed.
    write_all_stack_registers(app);
    // written() keeps counting over both runs: 39 reads and 39 writes.
    EXPECT_EQ(port->written().size(), 78u);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message,
              "[CI-V 1A 01] Écriture des registres d'empilement terminée avec 39 écriture(s) en échec sur 39.");
}

TEST_F(StackingActions, ResetRestoresTheFactoryTableWithoutAPort) {
    // The first register of the first band and the last of the last one are changed, so the reset
    // has to reach both ends of the table.
    app.stack_bands[0].Registers[0].FrequencyHz = 1'812'345;
    app.stack_bands[12].Registers[2].Mode = 5;
    const size_t lines = app.journal.size();
    reset_stack_registers(app);
    EXPECT_EQ(app.stack_bands, default_band_stacks());
    EXPECT_EQ(app.journal.size(), lines + 1);
    EXPECT_EQ(last().message, "Band Stacking Registers réinitialisés aux valeurs d'origine.");
}

TEST(ChannelChoices, FacesFallBackForValuesOutsideTheList) {
    struct Case {
        const ChoiceTexts *choices;
        int64_t value;
        std::string_view face;
    };
    // Modes and tone modes count from 0, filters from 1, so a filter of 0 is already outside its
    // list. A value outside shows the first entry: mode 8 gives LSB, filter 7 gives FIL1, tone
    // mode 9 gives OFF.
    const Case cases[] = {
        {&kModeChoices, 0, "LSB"},    {&kModeChoices, 7, "RTTY-R"},   {&kModeChoices, 8, "LSB"},
        {&kModeChoices, 255, "LSB"},  {&kFilterChoices, 3, "FIL3"},   {&kFilterChoices, 0, "FIL1"},
        {&kFilterChoices, 7, "FIL1"}, {&kToneModeChoices, 2, "TSQL"}, {&kToneModeChoices, 9, "OFF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(choice_face(*c.choices, c.value), c.face) << c.value;
    // The face of each mode is the one the rest of the tool names it by.
    for (int64_t m = 0; m <= 9; ++m)
        EXPECT_EQ(choice_face(kModeChoices, m), mode_name(static_cast<ModeIndex>(m))) << m;
}

class StackingGrid : public ShellFixture {
protected:
    // The tab is chosen before any frame is drawn, so the first one already shows the grid.
    StackingGrid() { app->selected_tab = ConfigTab::BandStacking; }

    // Clicks into a field, replaces its text and types `text`; the focus stays.
    void type_into(std::string_view field, std::string_view text) {
        click(field);
        type_over(text);
        frame();
    }
    // Moves the focus away from the field being edited.
    void leave_field() {
        click("Pile");
        frame();
    }
};

TEST_F(StackingGrid, FrequencyCommitsWhenTheFocusLeavesAndIgnoresBadText) {
    frame(2);
    // A reference into the table, so each later read of hz sees what the field has stored since.
    uint64_t &hz = app->stack_bands[2].Registers[1].FrequencyHz; // 7.074 MHz
    struct Case {
        const char *typed;
        uint64_t stored;
    };
    const Case cases[] = {
        {"7.1", 7'100'000},           {"MHz", 7'100'000}, // no digit: unchanged
        {"1.2.3.4", 7'100'000},                           // four groups: unchanged
        {"07.074.000 Hz", 7'074'000},                     // the display form reads back
        {"14", 14'000'000},
    };
    for (const Case &c : cases) {
        const uint64_t before = hz;
        // The two numbers in the field's id are indexes from zero: band index 2, register index 1,
        // the record hz refers to.
        type_into("##stack_freq_2_1", c.typed);
        EXPECT_EQ(hz, before) << c.typed << ": stored before the focus left";
        leave_field();
        EXPECT_EQ(hz, c.stored) << c.typed;
    }
}

TEST_F(StackingGrid, HandEditedValuesDrawWithTheirFallbacks) {
    StackRegister &reg = app->stack_bands[0].Registers[0];
    // Set straight in the record, as no choice in the combos would allow. The next register gets
    // valid values, so the test also shows that the fallback is not simply drawn for every row.
    reg.Mode = 12;
    reg.Filter = 7;
    reg.ToneMode = 9;
    reg.RepeaterToneHz = 0;
    reg.StackIndex = 6;
    StackRegister &next = app->stack_bands[0].Registers[1];
    next.Mode = 1;
    next.Filter = 3;
    next.ToneMode = 2;
    frame(2);
    // The face a combo shows is noted right after its id, on the same place.
    const auto face_of = [this](std::string_view combo) -> std::string {
        const auto &items = probe.items;
        // Stopping one short of the end keeps items[i + 1] in range. The i + 1 form also copes
        // with an empty list, where size() - 1 would wrap round.
        for (size_t i = 0; i + 1 < items.size(); ++i)
            if (items[i].text == combo && items[i + 1].min.x == items[i].min.x && items[i + 1].min.y == items[i].min.y)
                return items[i + 1].text;
        // Returned in place of an empty text so that a failed comparison names the combo that was
        // not drawn.
        return "(no combo " + std::string(combo) + ")";
    };
    struct Case {
        const char *combo;
        const char *face;
    };
    const Case cases[] = {
        {"stack_mode_0_0", "LSB"}, {"stack_fil_0_0", "FIL1"}, {"stack_tone_0_0", "OFF"}, // outside their lists
        {"stack_mode_0_1", "USB"}, {"stack_fil_0_1", "FIL3"}, {"stack_tone_0_1", "TSQL"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(face_of(c.combo), c.face) << c.combo;
    const StackRegister kept = reg;
    // The stack number has no list to fall back on and is shown as stored.
    EXPECT_TRUE(drawn("Stack 6"));
    frame(2);
    EXPECT_EQ(reg, kept); // drawing stores nothing
}

TEST_F(StackingGrid, RowButtonsFollowThePortAndTheWorker) {
    frame(2);
    // Stops the test here if the button was not drawn, before the pointer is followed below.
    ASSERT_NE(item("📥 Lire les 39 Registres (1A 01)"), nullptr);
    EXPECT_FALSE(item("📥 Lire les 39 Registres (1A 01)")->enabled);
    EXPECT_FALSE(item("📤 Écrire les 39 Registres")->enabled);
    // The reset works on the table alone, so it stays enabled without a port and, further down,
    // while the worker is busy.
    EXPECT_TRUE(item("🔄 Réinitialiser aux valeurs usine")->enabled);
    EXPECT_FALSE(item("📥")->enabled);

    app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
    // The enabled state is noted as a button is drawn, so a change to the app shows only after
    // another frame.
    frame();
    EXPECT_TRUE(item("📥 Lire les 39 Registres (1A 01)")->enabled);
    EXPECT_TRUE(item("📥")->enabled);
    app->busy = true;
    frame();
    EXPECT_FALSE(item("📥")->enabled);
    EXPECT_TRUE(item("🔄 Réinitialiser aux valeurs usine")->enabled);
}

} // namespace
} // namespace pentrel::ui
