// The DSP filters tab drawn headless: its texts and ranges, the profiles,
// the reset and the panel's edits, the read's journal on a scripted radio,
// and against the simulated radio a profile written and read back, the
// twin PBT and notch applied or refused.
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "radio_fixture.hpp"
#include "serial_port/scripted_port.hpp"
#include "ui/tab_dsp/dsp_tab.hpp"

#include <functional>

namespace pentrel::ui {
namespace {

// Plain functions checked from tables, with no window: each row streams its input after the
// expectation, so a failure tells which row broke.
TEST(DspTexts, WidthsStepsFacesAndRanges) {
    struct W {
        uint32_t hz;
        const char *text;
    };
    // Below 1000 the width is printed in whole Hz, from 1000 on in kHz with two decimals: 999
    // gives "999 Hz", 1000 gives "1.00 kHz". Both sides of the switch are in the table.
    for (W w : {W{0, "0 Hz"}, W{250, "250 Hz"}, W{999, "999 Hz"}, W{1000, "1.00 kHz"}, W{2400, "2.40 kHz"},
                W{15000, "15.00 kHz"}})
        EXPECT_EQ(filter_width_text(w.hz), w.text) << w.hz;
    struct S {
        int max_hz, step;
    };
    // The step grows with the upper end of the slider, and the limits are inclusive: 3000 still
    // steps by 50, 5000 still by 100, and 5001 already by 1000.
    for (S s : {S{2700, 50}, S{3000, 50}, S{3600, 100}, S{5000, 100}, S{5001, 1000}, S{10000, 1000}, S{15000, 1000}})
        EXPECT_EQ(filter_slider_step(s.max_hz), s.step) << s.max_hz;
    struct F {
        const ChoiceTexts &choices;
        int64_t value;
        const char *face;
    };
    // A value outside the list still gets a face, but the two lists fall back differently: shape 7
    // shows as the last choice, SOFT, while notch width 9 shows as the first, WIDE.
    for (F f : {F{filter_shape_choices, 0, "Pente : SHARP (Raide)"}, F{filter_shape_choices, 1, "Pente : SOFT (Douce)"},
                F{filter_shape_choices, 7, "Pente : SOFT (Douce)"}, F{notch_width_choices, 0, "WIDE (Large)"},
                F{notch_width_choices, 1, "MID (Moyen)"}, F{notch_width_choices, 2, "NARROW (Étroit)"},
                F{notch_width_choices, 9, "WIDE (Large)"}})
        EXPECT_EQ(choice_face(f.choices, f.value), f.face) << f.value;
    // The open list may word a choice differently from the closed combo: here "SOFT (Douce /
    // Confort)" against the face "Pente : SOFT (Douce)". A test that picks from the list must use
    // the list's wording.
    EXPECT_EQ(filter_shape_choices.list()[1].text, "SOFT (Douce / Confort)");
    EXPECT_EQ(notch_width_choices.list()[0].text, "WIDE (Large)");

    std::vector<std::string> shaped;
    // Collects the banks that have a slope choice, in editor order, so that both a missing flag
    // and a reordering fail the comparison.
    for (const FilterBankEditor &e : filter_bank_editors())
        if (e.shape) shaped.push_back(e.title);
    EXPECT_EQ(shaped,
              (std::vector<std::string>{"SSB (Bande Latérale)", "CW (Télégraphie)", "RTTY (Radiotélétype FSK)"}));
    EXPECT_EQ(filter_bank_editors()[2].max_hz, 2700);
    EXPECT_EQ(filter_bank_editors()[3].min_hz, 200);
    EXPECT_EQ(filter_bank_editors()[4].min_hz, 7000);
}

class DspTab : public ShellFixture {
protected:
    // The tab is chosen before the first frame is drawn. This needs app to exist once the base
    // constructor has run, because gtest calls SetUp only after construction.
    DspTab() { app->selected_tab = ConfigTab::DspFilters; }
    // Picks a combo entry as a user would: one click opens the list, a second takes the entry. The
    // id is the combo's own, the text is that of the open list, not of the closed face.
    void choose(std::string_view id, std::string_view text) {
        click(id);
        frame(); // the list lays itself out in its first frame
        click(text);
    }
    // False for a greyed item and also for one that was not drawn at all, so a false answer alone
    // does not prove that the button is on screen.
    bool enabled(std::string_view text) const {
        const ProbedItem *i = item(text);
        return i && i->enabled;
    }
    // Hands the port to the app and keeps a plain pointer for scripting it and reading what was
    // written. The app is the owner: after the next call replaces app->port, a pointer from an
    // earlier call must not be used.
    ScriptedPort *open_port() {
        auto port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
        ScriptedPort *p = port.get();
        app->port = std::move(port);
        return p;
    }
};

// A width outside its bank's range (the FM widths a dump reads on the SSB
// scale) shows on the slider as in the value column.
TEST_F(DspTab, SliderAndValueColumnShowTheSameWidth) {
    app->dsp_filters.FM = DspFilterBank{3600, 3000, 2400, 1};
    frame(3);
    // Each width is expected twice, once in Hz on the slider and once in kHz in the value column,
    // so 3600 must appear as both "3600 Hz" and "3.60 kHz".
    for (const char *text : {"3600 Hz", "3.60 kHz", "3000 Hz", "3.00 kHz", "2400 Hz", "2.40 kHz"})
        EXPECT_TRUE(drawn(text)) << text;
    // 7000 Hz is the lower end of the last bank's range. A slider that clamped 3600, 3000 or 2400
    // into its range would show it.
    EXPECT_FALSE(drawn("7000 Hz"));
    EXPECT_EQ(app->dsp_filters.FM, (DspFilterBank{3600, 3000, 2400, 1})); // shown, not changed
}

TEST_F(DspTab, DrawsTheBanksThePanelAndNoExchangeWithoutAPort) {
    // 999 makes the value column use its Hz form, and the SOFT slope on CW puts both slope faces
    // on screen at once, so the texts looked for below cover each variant.
    app->dsp_filters.RTTY.FIL3_Hz = 999;
    app->dsp_filters.CW.Shape = 1;
    frame(2);
    for (const FilterBankEditor &e : filter_bank_editors()) {
        EXPECT_TRUE(drawn(e.title)) << e.title;
        // Checked in both directions: a bank with a slope must draw its combo, and a bank without
        // one must not.
        EXPECT_EQ(drawn(std::string("shape_") + e.title), e.shape) << e.title;
    }
    for (const char *text :
         {"3.00 kHz", "1.80 kHz", "999 Hz", "15.00 kHz", "3000 Hz", "Pente : SOFT (Douce)", "Pente : SHARP (Raide)",
          "0 Hz", "MID (Moyen)", "128", "Index", "Auto Notch (SSB/AM)", "Manual Notch (CW/SSB)"})
        EXPECT_TRUE(drawn(text)) << text;
    // The buttons that talk to the radio are greyed while no port is open.
    for (const char *face : {"📥 Lire DSP (1A 03)", "📤 Écrire DSP", "📤 Appliquer PBT CI-V", "📤 Appliquer Notch CI-V"})
        EXPECT_FALSE(enabled(face)) << face;
    // Reset, recentring and profiles only change local values, so they stay usable without a port.
    for (const char *face : {"🔄 Réinitialiser usine", "🔄 Recentrer PBT (0 Hz)", "📻 SSB DX / Contest"})
        EXPECT_TRUE(enabled(face)) << face;

    // Called all the same, the handlers refuse or stay silent.
    read_dsp_tab(*app);
    write_dsp_tab(*app);
    apply_twin_pbt(*app);
    apply_notch(*app);
    // Four handlers ran, yet the last two lines belong to the read and the write. Since the PBT
    // and notch handlers were called after them, this also proves that those two wrote nothing.
    ASSERT_GE(app->journal.size(), 2u);
    EXPECT_EQ(app->journal[app->journal.size() - 2].message, "Connexion série requise pour lire les filtres DSP.");
    EXPECT_EQ(app->journal.back().message, "Connexion série requise pour écrire les filtres DSP.");
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
}

TEST_F(DspTab, ProfilesSetOnlyTheirBankAndResetRestoresEverything) {
    // A default-constructed set holds the factory values, and serves both as the start of each
    // profile and as the expected result of the reset.
    const DspFilterSet factory;
    struct Case {
        const char *face;
        DspFilterBank DspFilterSet::*bank;
        DspFilterBank values;
        const char *line;
    };
    const Case cases[] = {
        {"📻 SSB DX / Contest", &DspFilterSet::SSB, {2400, 2100, 1800, 0}, "Profil DSP 'SSB DX / Contest' appliqué."},
        {"🎧 SSB Hi-Fi / Écoute", &DspFilterSet::SSB, {3000, 2700, 2400, 1}, "Profil DSP 'SSB Hi-Fi' appliqué."},
        {"⚡ CW Contest Sélectif", &DspFilterSet::CW, {500, 300, 150, 0}, "Profil DSP 'CW Contest Sélectif' appliqué."},
    };
    for (const Case &c : cases) {
        app->dsp_filters = factory;
        // A value outside the profile's bank is moved away from its default. A profile that
        // replaced the whole set instead of one bank would put it back and fail the comparison.
        app->dsp_filters.PbtInnerHz = 300;
        DspFilterSet expected = app->dsp_filters;
        // The member pointer selects the one bank that may differ; everything else in expected
        // stays as it was before the click.
        expected.*c.bank = c.values;
        frame(2);
        click(c.face);
        EXPECT_EQ(app->dsp_filters, expected) << c.face;
        EXPECT_EQ(app->journal.back().message, c.line);
        EXPECT_EQ(app->journal.back().kind, LogKind::Info);
    }

    DspFilterSet &f = app->dsp_filters;
    // Changes fields of several kinds before the reset, including the AM slope, which has no combo
    // on the tab, so a reset limited to the visible controls could be caught.
    f.PbtInnerHz = -600;
    f.PbtOuterHz = 1275;
    f.ManualNotchWidth = 2;
    f.ManualNotchPosition = 7;
    f.AutoNotch = f.ManualNotch = 1;
    f.AM.Shape = 0;
    frame();
    click("🔄 Réinitialiser usine");
    EXPECT_EQ(app->dsp_filters, factory);
    EXPECT_EQ(app->journal.back().message, "Filtres DSP réinitialisés aux valeurs d'usine.");
}

TEST_F(DspTab, PanelAndBankEditsChangeOnlyTheirFields) {
    DspFilterSet &f = app->dsp_filters;
    f.PbtInnerHz = 500;
    f.PbtOuterHz = -300;
    frame(2);
    // Recentring is a local edit and is expected to stay out of the journal, so the line count is
    // taken before it and compared after.
    const size_t lines = app->journal.size();
    click("🔄 Recentrer PBT (0 Hz)");
    EXPECT_EQ(f.PbtInnerHz, 0);
    EXPECT_EQ(f.PbtOuterHz, 0);
    EXPECT_EQ(app->journal.size(), lines);

    click("Auto Notch (SSB/AM)");
    EXPECT_EQ(f.AutoNotch, 1);
    EXPECT_EQ(f.ManualNotch, 0);
    click("Manual Notch (CW/SSB)");
    EXPECT_EQ(f.ManualNotch, 1); // both at once
    choose("notch_width", "NARROW (Étroit)");
    EXPECT_EQ(f.ManualNotchWidth, 2);
    choose("shape_RTTY (Radiotélétype FSK)", "SOFT (Douce / Confort)");
    EXPECT_EQ(f.RTTY.Shape, 1);
    EXPECT_EQ(f.SSB.Shape, 0);

    // A width slider stops on multiples of its step, and at its lower end.
    frame();
    const ProbedItem *s = nullptr;
    // The row name and the slider carry the same text, so only the width tells them apart. The
    // first match wins, which makes it the slider of the first bank drawn.
    for (const ProbedItem &i : probe.items)
        if (!s && i.text == "FIL 1 (Large)" && i.max.x - i.min.x > 100) s = &i; // the slider, not the row name
    ASSERT_NE(s, nullptr);
    // Copied rather than kept as a pointer, because s points into probe.items and the clicks below
    // draw new frames that may refill that list.
    const ProbedItem slider = *s; // the first bank's: SSB, 50 to 3600 Hz in steps of 100 Hz
    // 37 % of the way from 50 to 3600 is about 50 + 0.37 × 3550 = 1363 Hz on a linear scale, which
    // is no multiple of 100, so the value must have been snapped.
    harness.click(ImVec2(slider.min.x + (slider.max.x - slider.min.x) * 0.37f, slider.centre().y), body);
    EXPECT_EQ(f.SSB.FIL1_Hz % 100, 0u);
    // 3000 is itself a multiple of 100 and would pass the check above without any move. This bound
    // shows that the click took effect.
    EXPECT_LT(f.SSB.FIL1_Hz, 3000u);
    harness.click(ImVec2(slider.min.x + 2, slider.centre().y), body);
    // 50 is not a multiple of the 100 Hz step: the lower end of the range wins over the rounding,
    // which would otherwise give 0 or 100.
    EXPECT_EQ(f.SSB.FIL1_Hz, 50u);
    EXPECT_EQ(f.SSB.FIL2_Hz, 2400u);
}

// At the window's smallest size the panel's column is narrow: every row of
// it stays left of the scroll bar.
TEST_F(DspTab, PanelRowsFitANarrowWindow) {
    // The frames after the resize let the layout follow the new size, so that the positions probed
    // below belong to the narrow window.
    harness.window().set_inner({0, 0, 1024, 680});
    frame(3);
    const float right = 1024 - tool_style().ScrollbarSize;
    for (const char *text : {"pbt1", "pbt2", "📤 Appliquer PBT CI-V", "Manual Notch (CW/SSB)", "notch_width",
                             "notch_position", "Index", "📤 Appliquer Notch CI-V"}) {
        const ProbedItem *i = item(text);
        ASSERT_NE(i, nullptr) << text;
        EXPECT_LE(i->max.x, right) << text;
    }
}

// A radio in CW FIL2 whose widths all read 28h (2400 Hz; 5800 Hz in AM).
std::vector<Bytes> cw_radio(const Bytes &f) {
    // Byte 4 is the command, after two FE, the destination and the source. Six bytes in all means
    // 04 without data, a mode read, answered with mode 03 and filter 02.
    if (f.size() == 6 && f[4] == 0x04) return {{0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x03, 0x02, 0xFD}};
    // Seven bytes means 1A 03 without a value, a read. A write carries one more byte and falls
    // through to the plain FB below, as do the mode selections.
    if (f.size() == 7 && f[4] == 0x1A && f[5] == 0x03) return {{0xFE, 0xFE, 0xE0, 0x94, 0x1A, 0x03, 0x28, 0xFD}};
    return {{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD}};
}

TEST_F(DspTab, ReadJournalsTheModeTheQueryAndTheRestore) {
    ScriptedPort *port = open_port();
    port->set_responder(cw_radio);
    // The width answers carry no slope, so SOFT is set beforehand to show that a read leaves it
    // alone.
    app->dsp_filters.SSB.Shape = 1;
    frame(2);
    const size_t before = app->journal.size();
    click("📥 Lire DSP (1A 03)");
    std::vector<std::string> lines;
    for (size_t i = before; i < app->journal.size(); ++i)
        lines.push_back(app->journal[i].message);
    // The whole list is compared, so it also shows that the width reads which succeed, and the
    // selections between them, add no line of their own.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[CI-V 1A 03] --- DÉMARRAGE LECTURE DÉTAILLÉE DES FILTRES DSP ---",
                  "[CI-V 04] VFO en cours : Mode 0x03, Filtre actif FIL2",
                  "[CI-V 1A 03] Query Filtre Actif | TX: [FE FE 94 E0 1A 03 FD] | RX (8b): [FE FE E0 94 1A 03 28 FD]",
                  "[CI-V 06] Restauration VFO : Mode 0x03, FIL2",
                  "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP ---",
              }));
    EXPECT_EQ(app->dsp_filters.SSB, (DspFilterBank{2400, 2400, 2400, 1})); // the shape stays
    EXPECT_EQ(app->dsp_filters.AM.FIL1_Hz, 5800u);
    // The very last frame sent is command 06 with mode 03 and filter 02: the radio is left in the
    // mode it was found in, after all the widths.
    EXPECT_EQ(port->written().back(), (Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x03, 0x02, 0xFD}));

    // A radio that does not answer: the mode read warns, nothing is restored,
    // and the end counts the exchanges that failed and the widths not read.
    ScriptedPort *silent = open_port();
    const size_t again = app->journal.size();
    frame();
    click("📥 Lire DSP (1A 03)");
    // Five lines: the opening, the warning on the mode, the error on the active filter, the error
    // on the sequence's own mode read, and the closing line.
    ASSERT_EQ(app->journal.size(), again + 5);
    EXPECT_EQ(app->journal[again + 1].kind, LogKind::Warn);
    EXPECT_EQ(app->journal[again + 1].message, "[CI-V 04] Lecture mode VFO échouée : Timeout CI-V");
    EXPECT_EQ(app->journal[again + 2].message, "[CI-V 1A 03] Erreur lecture filtre actif : Timeout CI-V");
    EXPECT_EQ(app->journal[again + 2].kind, LogKind::Err);
    EXPECT_EQ(app->journal[again + 3].message,
              "[CI-V 04] Lecture mode VFO échouée : Timeout CI-V | TX: [FE FE 94 E0 04 FD]");
    EXPECT_EQ(app->journal[again + 3].kind, LogKind::Err);
    // Three exchanges failed, but all 15 widths (5 banks of 3 filters) count as not read: without
    // a known mode to return to, no selection was attempted.
    EXPECT_EQ(app->journal.back().message,
              "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP : 3 échange(s) en échec, 15/15 largeur(s) non lue(s) ---");
    EXPECT_EQ(app->journal.back().kind, LogKind::Warn);
    EXPECT_EQ(silent->written().size(), 3u); // mode, query, and the sequence's own mode read

    // The first mode read answered, the sequence's own did not: nothing was
    // switched, so no restore is claimed.
    ScriptedPort *once = open_port();
    // Answers the first mode read and stays silent on later ones, which ends in a timeout. The
    // counter moves only on mode reads because the tests before it in the condition must hold
    // first; other frames go to cw_radio.
    once->set_responder([mode_reads = 0](const Bytes &f) mutable {
        if (f.size() == 6 && f[4] == 0x04 && ++mode_reads > 1) return std::vector<Bytes>{};
        return cw_radio(f);
    });
    const size_t third = app->journal.size();
    frame();
    click("📥 Lire DSP (1A 03)");
    ASSERT_EQ(app->journal.size(), third + 5);
    EXPECT_EQ(app->journal[third + 1].message, "[CI-V 04] VFO en cours : Mode 0x03, Filtre actif FIL2");
    EXPECT_EQ(app->journal[third + 3].kind, LogKind::Err);
    // Only one failure this time, as the first mode read and the active filter query were
    // answered. The widths are still all unread, since the sequence stopped before its first
    // selection.
    EXPECT_EQ(app->journal.back().message,
              "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP : 1 échange(s) en échec, 15/15 largeur(s) non lue(s) ---");
    EXPECT_EQ(once->written().size(), 3u);
}

class DspRadio : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // lines below would go on with an app or a radio that may not be ready.
        if (HasFatalFailure()) return;
        app->selected_tab = ConfigTab::DspFilters;
        frame(2);
        // Forgets what was sent up to here, so that the frames a test compares are only those
        // caused by its own clicks.
        sim.clear_received();
    }
    std::vector<std::string> bodies_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string &b : bodies())
            if (b.rfind(prefix, 0) == 0) out.push_back(b);
        return out;
    }
};

TEST_F(DspRadio, AProfileWrittenIsReadBack) {
    click("📻 SSB DX / Contest");
    click("📤 Écrire DSP");
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 03] --- FIN ÉCRITURE DES FILTRES DSP ---");
    const civsim::ConfigState held = config->state();
    // Keyed by mode byte and filter number. The code's hex digits read as a decimal number, and
    // one unit is worth 100 Hz here: 28 is 2400, 25 is 2100, 22 is 1800.
    EXPECT_EQ(held.filter_codes.at({0x01, 1}), 0x28); // 2400 Hz
    EXPECT_EQ(held.filter_codes.at({0x01, 2}), 0x25); // 2100 Hz
    EXPECT_EQ(held.filter_codes.at({0x01, 3}), 0x22); // 1800 Hz
    // AM has its own scale of 200 Hz per unit: (44 + 1) × 200 = 9000, just as 28 stands for 5800
    // in AM but 2400 in SSB.
    EXPECT_EQ(held.filter_codes.at({0x02, 1}), 0x44); // AM 9000 Hz

    // Spoils the local values so that a read that did nothing would be seen. The slope 1 must
    // survive the read although the profile had set 0, because only widths come back.
    app->dsp_filters.SSB = DspFilterBank{50, 50, 50, 1};
    app->dsp_filters.AM.FIL2_Hz = 200;
    frame();
    click("📥 Lire DSP (1A 03)");
    EXPECT_EQ(app->dsp_filters.SSB, (DspFilterBank{2400, 2100, 1800, 1}));
    EXPECT_EQ(app->dsp_filters.AM.FIL2_Hz, 6000u);
    EXPECT_EQ(app->journal.back().message, "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP ---");
}

TEST_F(DspRadio, TwinPbtIsSynchronisedOnlyWhenAcknowledged) {
    // The two values fit (Hz + 1275) / 10, sent as four decimal digits: 5 gives 128, sent as 01
    // 28, and -1275 gives 0, sent as 00 00. An inner shift of 0 would land on 127.5, between two
    // levels.
    app->dsp_filters.PbtInnerHz = 5;
    app->dsp_filters.PbtOuterHz = -1275;
    frame();
    click("📤 Appliquer PBT CI-V");
    EXPECT_EQ(bodies_starting("14"), (std::vector<std::string>{"14 07 01 28", "14 08 00 00"}));
    EXPECT_EQ(app->journal.back().message, "Twin PBT synchronisé.");
    EXPECT_EQ(app->journal.back().kind, LogKind::Info);

    sim.clear_received();
    // From here the simulated radio answers every 14 command with FA, so the inner value is
    // refused and the outer one must not follow.
    sim.set_fa(0x14, true);
    frame();
    click("📤 Appliquer PBT CI-V");
    EXPECT_EQ(bodies_starting("14"), std::vector<std::string>{"14 07 01 28"}); // stopped at the refusal
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message, "Twin PBT non synchronisé : NAK 0xFA | TX: [FE FE 94 E0 14 07 01 28 FD] | "
                                           "RX: [FE FE E0 94 FA FD]");
}

TEST_F(DspRadio, NotchIsSynchronisedOnlyWhenAcknowledged) {
    app->dsp_filters.AutoNotch = 1;
    app->dsp_filters.ManualNotch = 0;
    app->dsp_filters.ManualNotchPosition = 99;
    app->dsp_filters.ManualNotchWidth = 2; // edited, never sent
    frame();
    click("📤 Appliquer Notch CI-V");
    // All the frames are compared, not just one command's, so this also proves that the edited
    // notch width was not sent. The position 99 travels as two bytes of decimal digits, 00 99.
    EXPECT_EQ(bodies(), (std::vector<std::string>{"16 48 01", "16 43 00", "14 4B 00 99"}));
    EXPECT_EQ(app->journal.back().message, "Notch synchronisé.");
    EXPECT_EQ(app->journal.back().kind, LogKind::Info);
    const civsim::ConfigState held = config->state();
    EXPECT_EQ(held.functions.at(0x48), 1);
    EXPECT_EQ(held.functions.at(0x43), 0);
    EXPECT_EQ(sim.state().levels.at(0x4B), 99);

    sim.clear_received();
    // Only command 16 is refused. The position uses command 14, which the radio would still
    // accept, so its absence shows that the sequence really stopped.
    sim.set_fa(0x16, true);
    frame();
    click("📤 Appliquer Notch CI-V");
    EXPECT_EQ(bodies(), std::vector<std::string>{"16 48 01"}); // stopped at the refusal
    EXPECT_EQ(app->journal.back().kind, LogKind::Err);
    EXPECT_EQ(app->journal.back().message,
              "Notch non synchronisé : NAK 0xFA | TX: [FE FE 94 E0 16 48 01 FD] | RX: [FE FE E0 94 FA FD]");
}

// Every exchange of the page that the radio refuses is an error line with
// its frames, the mode put back is claimed only on the radio's FB, and the
// closing line counts what failed; a refused selection sends no width.
TEST_F(DspRadio, RefusalsAreErrorLinesAndTheEndCountsThem) {
    struct Bank {
        const char *name, *code;
        DspFilterBank DspFilterSet::*bank;
    };
    // The order matters: it is the one in which the page goes through the banks, and the expected
    // lines are compared in sequence. The code is the mode byte as it appears in the selection
    // frame.
    const Bank banks[] = {{"SSB", "01", &DspFilterSet::SSB},
                          {"CW", "03", &DspFilterSet::CW},
                          {"RTTY", "04", &DspFilterSet::RTTY},
                          {"AM", "02", &DspFilterSet::AM},
                          {"FM", "05", &DspFilterSet::FM}};
    const char *const refused = " | RX: [FE FE E0 94 FA FD]";
    // Builds the 15 expected lines, bank by bank and filters 1 to 3 within each, from a function
    // that words one line.
    auto each_filter = [&](const std::function<std::string(const Bank &, int filter)> &f) {
        std::vector<std::string> out;
        for (const Bank &b : banks)
            for (int filter = 1; filter <= 3; ++filter)
                out.push_back(f(b, filter));
        return out;
    };
    // The sent frame is the same in all 15 lines: a width read names neither bank nor filter and
    // applies to whatever was selected just before.
    const std::vector<std::string> width_reads = each_filter([&](const Bank &b, int filter) {
        return "[CI-V 1A 03] Lecture largeur " + std::string(b.name) + " FIL" + std::to_string(filter) +
               " échouée : NAK 0xFA | TX: [FE FE 94 E0 1A 03 FD]" + refused;
    });
    const DspFilterSet factory;
    const std::vector<std::string> width_writes = each_filter([&](const Bank &b, int filter) {
        const DspFilterBank &bank = factory.*b.bank;
        const uint32_t hz = filter == 1 ? bank.FIL1_Hz : filter == 2 ? bank.FIL2_Hz : bank.FIL3_Hz;
        return "[CI-V 1A 03] Écriture largeur " + std::string(b.name) + " FIL" + std::to_string(filter) + " (" +
               std::to_string(hz) + " Hz) échouée : NAK 0xFA | TX: [FE FE 94 E0 1A 03 " +
               hex_byte(filter_code_from_width(hz, b.bank == &DspFilterSet::AM)) + " FD]" + refused;
    });
    const std::vector<std::string> selections = each_filter([&](const Bank &b, int filter) {
        return "[CI-V 06] Sélection " + std::string(b.name) + " FIL" + std::to_string(filter) +
               " échouée : NAK 0xFA | TX: [FE FE 94 E0 06 " + b.code + " 0" + std::to_string(filter) + " FD]" + refused;
    });
    // Every selection refused, the mode put back as well: the radio, asked,
    // is in its own mode, and the put back counts as done.
    const std::vector<std::string> still_in_its_mode{
        "[CI-V 06] Remise en USB FIL1 non confirmée (refusée par la radio) ; relu sur la radio : USB FIL1, rien n'est "
        "resté changé."};
    // A read first asks for the active filter's width, so its failure comes ahead of the 15
    // others. That makes 16 failed exchanges where a write, which has no such query, counts 15.
    std::vector<std::string> query_and_widths{"[CI-V 1A 03] Erreur lecture filtre actif : NAK 0xFA | TX: [FE FE 94 E0 "
                                              "1A 03 FD]" +
                                              std::string(refused)};
    query_and_widths.insert(query_and_widths.end(), width_reads.begin(), width_reads.end());

    struct Case {
        const char *what;
        std::vector<uint8_t> refused; // commands the radio answers with FA
        const char *button;
        std::vector<std::string> errors, warnings; // warnings but the closing line
        bool restored_line;                        // the read's INFO line of the mode put back
        bool widths_sent;
        std::string end;
    };
    const Case cases[] = {
        {"1A refused, read",
         {0x1A},
         "📥 Lire DSP (1A 03)",
         query_and_widths,
         {},
         true,
         true,
         "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP : 16 échange(s) en échec, 15/15 largeur(s) non lue(s) ---"},
        {"1A refused, write",
         {0x1A},
         "📤 Écrire DSP",
         width_writes,
         {},
         false,
         true,
         "[CI-V 1A 03] --- FIN ÉCRITURE DES FILTRES DSP : 15 échange(s) en échec, 15/15 largeur(s) non écrite(s) ---"},
        {"06 refused, read",
         {0x27, 0x1E, 0x06},
         "📥 Lire DSP (1A 03)",
         selections,
         still_in_its_mode,
         false,
         false,
         "[CI-V 1A 03] --- FIN LECTURE DES FILTRES DSP : 15 échange(s) en échec, 15/15 largeur(s) non lue(s) ---"},
        {"06 refused, write",
         {0x27, 0x1E, 0x06},
         "📤 Écrire DSP",
         selections,
         still_in_its_mode,
         false,
         false,
         "[CI-V 1A 03] --- FIN ÉCRITURE DES FILTRES DSP : 15 échange(s) en échec, 15/15 largeur(s) non écrite(s) ---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the factory widths, because the expected write errors quote those
        // widths and their codes.
        app->dsp_filters = factory;
        for (uint8_t cmd : c.refused)
            sim.set_fa(cmd, true);
        sim.clear_received();
        frame();
        const size_t before = app->journal.size();
        click(c.button);
        // The click returns only once the whole exchange is over, so the refusals can be lifted
        // here. Left on, they would leak into the next case.
        for (uint8_t cmd : c.refused)
            sim.set_fa(cmd, false);

        std::vector<std::string> errors, warnings;
        bool restored = false;
        for (size_t i = before; i < app->journal.size(); ++i) {
            const LogEntry &e = app->journal[i];
            if (e.kind == LogKind::Err) errors.push_back(e.message);
            // The closing line is a warning too when something failed. It is skipped here and
            // checked on its own below.
            if (e.kind == LogKind::Warn && i + 1 < app->journal.size()) warnings.push_back(e.message);
            if (e.message.rfind("[CI-V 06] Restauration VFO : Mode 0x01, FIL1", 0) == 0 && e.kind == LogKind::Info)
                restored = true;
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(restored, c.restored_line);
        EXPECT_EQ(app->journal.back().message, c.end);
        EXPECT_EQ(app->journal.back().kind, LogKind::Warn);
        // A width goes with a selection the radio took, never after a refused one.
        if (!c.widths_sent) {
            for (const std::string &b : bodies())
                EXPECT_NE(b.rfind("1A 03 ", 0), 0u) << b;
        }
        EXPECT_EQ(app->dsp_filters.SSB, factory.SSB); // nothing read came in
    }
}

} // namespace
} // namespace pentrel::ui
