// The data presets tab: templates, reset, the list, exchanges of the
// selected preset and of all four, and the editor's fields.
#include "../support/exchange_support.hpp"
#include "actions_fixture.hpp"
#include "civ/dsp_filters/presets_and_filters.hpp"
#include "serial_port/scripted_port.hpp"
#include "shell_fixture.hpp"
#include "ui/tab_presets/presets_tab.hpp"

namespace pentrel::ui {
namespace {

using test::ack;
using test::answer;
using test::hex;
using test::nak;

// These tests call the preset actions directly on the record, with no window drawn, and judge them
// by the record, the last journal line and the frames handed to a scripted port.
class PresetActions : public ActionsFixture {};

// The number comes from the position, not from the old record: position 1 holds number 7 before
// the template and number 2 after it.
TEST_F(PresetActions, TemplatesFillTheSelectedPresetWithItsNumber) {
    struct Case {
        PresetTemplate t;
        DataPreset filled;
        const char *line;
    };
    const Case cases[] = {
        {PresetTemplate::Ft8, {2, "FT8 WSJT-X", 2, 50, 3600, 0, 1}, "Modèle FT8 appliqué sur le Preset #2."},
        {PresetTemplate::VaraHf, {2, "VARA HF", 2, 45, 2800, 1, 1}, "Modèle VARA HF appliqué sur le Preset #2."},
        {PresetTemplate::RttyAfsk, {2, "RTTY AFSK", 2, 50, 2400, 1, 1}, "Modèle RTTY AFSK appliqué sur le Preset #2."},
    };
    app.selected_preset = 1;
    for (const Case &c : cases) {
        // Spoilt again before each template, so a field that a template failed to set could not
        // pass on what the previous one left there.
        app.data_presets[1] = DataPreset{7, "X", 0, 10, 500, 3, 0};
        apply_preset_template(app, c.t);
        EXPECT_EQ(app.data_presets[1], c.filled) << c.line;
        EXPECT_EQ(last().message, c.line);
    }
    // The last case of the loop left RTTY AFSK here. The label shows the position plus one; with
    // an empty name it falls back to "Preset" and that same number.
    EXPECT_EQ(preset_list_label(1, app.data_presets[1]), "2. RTTY AFSK");
    app.data_presets[2].Name.clear();
    EXPECT_EQ(preset_list_label(2, app.data_presets[2]), "Preset 3");
}

TEST_F(PresetActions, ResetGivesTheFactoryPresetOfThePosition) {
    for (size_t i = 0; i < 4; ++i) {
        app.selected_preset = i;
        // The wrong number 9 shows that the reset goes by the selected position and not by the
        // number stored in the preset.
        app.data_presets[i] = DataPreset{9, "X", 4, 0, 500, 3, 0};
        const size_t lines = app.journal.size();
        reset_selected_preset(app);
        EXPECT_EQ(app.data_presets[i], default_presets()[i]) << i;
        EXPECT_EQ(app.journal.size(), lines);
    }
    // Past the four positions a generic preset comes back instead of an out-of-range access, and
    // its number and name carry the argument unchanged: 4 gives "Preset 4", not 5.
    EXPECT_EQ(factory_preset(4), (DataPreset{4, "Preset 4", 2, 50, 3000, 1, 1}));
    EXPECT_EQ(factory_preset(7), (DataPreset{7, "Preset 7", 2, 50, 3000, 1, 1}));
}

TEST_F(PresetActions, SelectedPresetExchanges) {
    ScriptedPort *port = attach();
    app.selected_preset = 2;
    // The answer repeats preset number 03 and ends with the name in ASCII (50 53 4B 33 31 is
    // PSK31). The 2400 Hz checked below matches the byte 48 read as BCD in steps of 50 Hz.
    port->expect(hex("FE FE 94 E0 1A 07 03 FD"), {answer("1A 07 03 02 40 48 01 01 50 53 4B 33 31")});
    read_selected_preset(app);
    EXPECT_EQ(last().message, "[CI-V 1A 07] Preset #3 lu : \"PSK31\"");
    EXPECT_EQ(app.data_presets[2].FilterBwHz, 2400u);
    port->no_reply();
    read_selected_preset(app);
    EXPECT_EQ(last().kind, LogKind::Err);
    EXPECT_EQ(last().message, "[CI-V 1A 07] Erreur lecture Preset #3 : Timeout CI-V");
    // The expected frame is built from the record as it stands now, so this checks that the action
    // sends the selected preset, not how the frame is encoded.
    port->expect(build_preset_frame(0x94, app.data_presets[2]), {ack()});
    write_selected_preset(app);
    EXPECT_EQ(last().message, "[CI-V 1A 07] Preset #3 écrit -> 🟢 ACK 0xFB (ACCEPTÉ)");
    port->reply({nak()});
    write_selected_preset(app);
    // Only the start is compared, since the message goes on with the bytes sent.
    EXPECT_EQ(last().message.rfind("[CI-V 1A 07] Erreur écriture Preset #3 : NAK 0xFA Preset 3 | TX: [", 0), 0u)
        << last().message;
    EXPECT_TRUE(port->mismatches().empty());

    // A preset whose slot is 0 is found by no position: its buttons do nothing.
    app.data_presets[0].Slot = 0;
    app.selected_preset = 0;
    // Counted after the exchanges above, so that neither a new journal line nor a new frame can
    // slip by.
    const size_t lines = app.journal.size(), sent = port->written().size();
    read_selected_preset(app);
    write_selected_preset(app);
    EXPECT_EQ(app.journal.size(), lines);
    EXPECT_EQ(port->written().size(), sent);
}

// Nothing is scripted on this port, so each exchange fails; the block still goes on to the next
// preset and closes with a count.
TEST_F(PresetActions, BlocksWriteTheirLineWhateverTheRadioDid) {
    ScriptedPort *port = attach();
    read_all_presets(app);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message, "[CI-V 1A 07] Lecture des Presets Data terminée avec 4 lecture(s) en échec sur 4.");
    write_all_presets(app);
    EXPECT_EQ(last().kind, LogKind::Warn);
    EXPECT_EQ(last().message, "[CI-V 1A 07] Écriture des Presets Data terminée avec 4 écriture(s) en échec sur 4.");
    // Four reads and four writes: one frame per preset, with no retry and no stop at the first
    // failure.
    EXPECT_EQ(port->written().size(), 8u);
    app.port.reset();
    const size_t lines = app.journal.size();
    // Without a port, applying and reading return without a journal line.
    apply_selected_preset(app);
    read_all_presets(app);
    EXPECT_EQ(app.journal.size(), lines);
}

// Writing all presets says done only on the radio's FB to each: one preset
// it refuses or leaves unanswered makes the closing line a warning that
// counts it.
TEST_F(PresetActions, BlockWriteCountsThePresetsTheRadioDidNotTake) {
    const Bytes head = hex("FE FE 94 E0 1A 07 02");
    for (int radio = 0; radio < 3; ++radio) { // takes all, refuses preset 2, leaves it unanswered
        SCOPED_TRACE(radio);
        ScriptedPort *port = attach();
        port->set_responder([&](const Bytes &f) -> std::vector<Bytes> {
            // A bare read of preset 2 would be these seven bytes and FD, eight in all; only a
            // longer frame carries data to write. The size test also comes first so that the
            // comparison stays inside the frame.
            const bool that_one = f.size() > head.size() + 1 && std::equal(head.begin(), head.end(), f.begin());
            if (radio > 0 && that_one) return radio == 1 ? std::vector<Bytes>{nak()} : std::vector<Bytes>{};
            return {ack()};
        });
        const size_t lines = app.journal.size();
        write_all_presets(app);
        EXPECT_EQ(port->written().size(), 4u);
        // The refused preset gets no line of its own; the closing line alone reports it.
        ASSERT_EQ(app.journal.size(), lines + 1);
        EXPECT_EQ(last().kind, radio == 0 ? LogKind::Info : LogKind::Warn);
        EXPECT_EQ(last().message,
                  radio == 0 ? "[CI-V 1A 07] Écriture des 4 Presets Data terminée."
                             : "[CI-V 1A 07] Écriture des Presets Data terminée avec 1 écriture(s) en échec sur 4.");
    }
}

class PresetEditor : public ShellFixture {
protected:
    PresetEditor() { app->selected_tab = ConfigTab::DataPresets; }
};

TEST_F(PresetEditor, ListNameLimitAndFallbackFaces) {
    // Neither value has a face of its own: the editor must draw the fallback texts, yet leave the
    // 7 in the record, as drawing alone must not change a loaded preset.
    app->data_presets[1].AgcSpeed = 7;      // from a file
    app->data_presets[1].DataModSource = 9; // from a file
    frame(2);
    EXPECT_TRUE(drawn("1. FT8 WSJT-X"));
    EXPECT_TRUE(drawn("PRÉRÉGLAGE #1"));
    click("2. VARA HF");
    EXPECT_EQ(app->selected_preset, 1u);
    // The editor shows the new selection only once another frame is drawn.
    frame();
    EXPECT_TRUE(drawn("PRÉRÉGLAGE #2"));
    EXPECT_TRUE(drawn("AGC FAST"));
    EXPECT_TRUE(drawn("Port USB Audio (Codeur USB)"));
    EXPECT_TRUE(drawn("2800 Hz"));
    EXPECT_EQ(app->data_presets[1].AgcSpeed, 7u);

    click("##preset_name_1");
    type_over("Très long nom");
    frame();
    // The limit is ten characters, not bytes: the kept text, final space included, takes eleven
    // bytes in UTF-8 because of the è.
    EXPECT_EQ(app->data_presets[1].Name, "Très long ");
    EXPECT_TRUE(drawn("2. Très long "));
}

// The CI-V buttons follow the port and the worker; the templates and the
// reset change only the tool's copy and stay usable.
TEST_F(PresetEditor, ButtonsFollowThePortAndTheWorker) {
    const char *civ[] = {"⚡ APPLIQUER IMMÉDIATEMENT SUR LE TRANSCEIVER", "📥 Lire Presets (1A 07)", "📤 Écrire Presets",
                         "📥 Lire Preset #1 depuis l'IC-7300", "📤 Écrire Preset #1 vers l'IC-7300"};
    const char *local[] = {"📻 FT8 / WSJT-X (USB-D)", "🌐 VARA HF / Winlink", "📠 RTTY AFSK / fldigi",
                           "🗑 Réinitialiser ce profil"};
    for (bool port : {false, true}) {
        for (bool busy : {false, true}) {
            // Dropped first so that no port from an earlier pass remains when this one wants none.
            // Of the four combinations, only an open port with no worker enables the CI-V buttons.
            app->port.reset();
            if (port) app->port = std::make_unique<ScriptedPort>("/dev/ttyUSB0");
            app->busy = busy;
            frame(2);
            for (const char *b : civ) {
                ASSERT_NE(item(b), nullptr) << b;
                EXPECT_EQ(item(b)->enabled, port && !busy) << b;
            }
            for (const char *b : local) {
                ASSERT_NE(item(b), nullptr) << b;
                EXPECT_TRUE(item(b)->enabled) << b;
            }
        }
    }
    // A template clicked while a worker runs fills the selected preset.
    click("🌐 VARA HF / Winlink");
    // The last pass of the loop left the port open and busy set, which is the state this click was
    // made in.
    EXPECT_EQ(app->data_presets[0].Name, "VARA HF");
}

} // namespace
} // namespace pentrel::ui
